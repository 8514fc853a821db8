// The test program under Wine has no log and no trace library: an error
// carries its message only, and the hook listener's lines are dropped.
#include "Util/Error.h"
#include "platform/windows/Win32HookListener.h"

namespace reprisa {

std::shared_ptr<const StackCapture> StackCapture::here() {
    return nullptr;
}

Error::Error(const std::string& message) : std::runtime_error(message), trace_(StackCapture::here()) {}

namespace win32 {

// The hook listener's lines have nowhere to go.
HookNotes program_hook_notes() {
    return {};
}

} // namespace win32

} // namespace reprisa
