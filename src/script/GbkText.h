#pragma once

#include <string>

namespace reprisa {

// Older scripts were saved in GBK; throws when the bytes are not GBK either,
// naming the first byte that cannot be read. Each system brings its own
// converter (script/posix, script/windows).
std::string gbk_to_utf8(const std::string& bytes);

} // namespace reprisa
