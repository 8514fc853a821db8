#pragma once

// The X11 backend on the test's Xvfb, as the programs make it for --backend x11.

#include "input/Platform.h"

namespace reprisa::test {

inline Backend x11_backend() {
    InputOptions options;
    options.backend = BackendKind::x11;
    return configure_input(options);
}

} // namespace reprisa::test
