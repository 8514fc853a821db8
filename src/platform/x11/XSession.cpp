#include "platform/x11/XSession.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace reprisa::x11 {

XSessionProbe probe_x_session() {
    XSessionProbe probe;
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        probe.why = "DISPLAY is not set";
        return probe;
    }
    Display* display = XOpenDisplay(name);
    if (display == nullptr) {
        probe.why = std::string("the display '") + name + "' cannot be opened";
        return probe;
    }
    probe.width = DisplayWidth(display, DefaultScreen(display));
    probe.height = DisplayHeight(display, DefaultScreen(display));
    int opcode = 0;
    int event = 0;
    int error = 0;
    const bool xtest = XQueryExtension(display, "XTEST", &opcode, &event, &error) != 0;
    const bool record = XQueryExtension(display, "RECORD", &opcode, &event, &error) != 0;
    XCloseDisplay(display);
    probe.usable = xtest && record;
    if (probe.usable) {
        probe.why = std::string("the display '") + name + "' has XTEST and RECORD";
    } else {
        probe.why = std::string("the display '") + name + "' lacks " + (xtest ? "RECORD" : "XTEST");
    }
    return probe;
}

std::optional<std::pair<int, int>> x_pointer_position() {
    const char* name = std::getenv("DISPLAY");
    Display* display = name != nullptr && *name != '\0' ? XOpenDisplay(name) : nullptr;
    if (display == nullptr) {
        return std::nullopt;
    }
    Window root = 0;
    Window child = 0;
    int x = 0;
    int y = 0;
    int window_x = 0;
    int window_y = 0;
    unsigned mask = 0;
    const bool found =
        XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &window_x, &window_y, &mask) != 0;
    XCloseDisplay(display);
    return found ? std::optional<std::pair<int, int>>(std::make_pair(x, y)) : std::nullopt;
}

} // namespace reprisa::x11
