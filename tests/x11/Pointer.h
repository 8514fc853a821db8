#pragma once

// Where the private Xvfb's cursor is, asked on a connection of its own.
// Include after Qt and GoogleTest headers: Xlib defines macros such as None.

#include <X11/Xlib.h>

#include <utility>

namespace reprisa::test {

inline std::pair<int, int> pointer() {
    Display* display = XOpenDisplay(nullptr);
    Window root, child;
    int x = 0, y = 0, window_x, window_y;
    unsigned mask;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &window_x, &window_y, &mask);
    XCloseDisplay(display);
    return {x, y};
}

} // namespace reprisa::test
