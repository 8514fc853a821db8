#include "input/DesktopView.h"

#include "Util/Error.h"

#include <cstdio>
#include <utility>

namespace reprisa {

std::string rgb_text(Rgb colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
    return text;
}

std::optional<WindowInfo> DesktopView::active_window() {
    for (WindowInfo& window : windows()) {
        if (window.active) {
            return std::move(window);
        }
    }
    return std::nullopt;
}

ScreenImage DesktopView::capture(ScreenRect) {
    throw Error("Screen capture not available on this backend");
}

} // namespace reprisa
