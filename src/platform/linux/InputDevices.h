#pragma once

#include <string>

namespace reprisa {

// Why nothing in `folder` (/dev/input) can be listened to: no event device
// there that this process can read and that is a keyboard, mouse, touchpad or
// other pointer (as the kernel-input listener chooses them), named with what
// was found and the fix. Empty when one is there.
std::string input_devices_problem(const std::string& folder);

} // namespace reprisa
