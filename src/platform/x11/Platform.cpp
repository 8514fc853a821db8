#include "input/Platform.h"

namespace reprisa {

// X11 plays and records through XTest and XRecord only.
std::shared_ptr<win32::Win32Input> create_win32_input() {
    return nullptr;
}

} // namespace reprisa
