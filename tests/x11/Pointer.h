#pragma once

// Where the private Xvfb's cursor is.
// Include after Qt and GoogleTest headers: Xlib defines macros such as None.

#include <X11/Xlib.h>

#include <utility>

namespace reprisa::test {

// Asked on the given connection.
inline std::pair<int, int> pointer(Display* display) {
    Window root, child;
    int x = 0, y = 0, window_x, window_y;
    unsigned mask;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &window_x, &window_y, &mask);
    return {x, y};
}

// Asked on a connection of its own.
inline std::pair<int, int> pointer() {
    Display* display = XOpenDisplay(nullptr);
    const auto position = pointer(display);
    XCloseDisplay(display);
    return position;
}

} // namespace reprisa::test
