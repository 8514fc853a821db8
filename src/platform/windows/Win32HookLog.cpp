// The hook listener's lines in the program's log; kept apart from the hooks so
// that the small test program under Wine, which has no log, links them.
#include "platform/windows/Win32HookListener.h"

#include "Util/Log.h"

namespace reprisa::win32 {

HookNotes program_hook_notes() {
    return {[](const std::string& line) { spdlog::debug("{}", line); },
            [](std::string_view operation) { log_current_exception(operation); }};
}

} // namespace reprisa::win32
