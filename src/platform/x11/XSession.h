#pragma once

#include <optional>
#include <string>
#include <utility>

namespace reprisa::x11 {

// Whether the X server that DISPLAY names can play and record input, and
// why; its screen's size when it could be opened (else 0).
struct XSessionProbe {
    bool usable = false;
    std::string why;
    int width = 0;
    int height = 0;
};

// Opens the display for the look and closes it again.
XSessionProbe probe_x_session();

// Where the pointer is on the X server DISPLAY names, when one can be opened.
// On Xwayland it is where the pointer last crossed an X window.
std::optional<std::pair<int, int>> x_pointer_position();

} // namespace reprisa::x11
