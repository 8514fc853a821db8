#include "input/DesktopView.h"

#include <cstdio>
#include <utility>

namespace reprisa {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

std::string rgb_text(Rgb colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
    return text;
}

std::optional<Rgb> parse_rgb(std::string_view text) {
    if (text.size() != 7 || text[0] != '#') {
        return std::nullopt;
    }
    unsigned char channels[3];
    for (int i = 0; i < 3; ++i) {
        const int high = hex_digit(text[1 + 2 * i]);
        const int low = hex_digit(text[2 + 2 * i]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        channels[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return Rgb{channels[0], channels[1], channels[2]};
}

std::optional<WindowInfo> DesktopView::active_window() {
    for (WindowInfo& window : windows()) {
        if (window.active) {
            return std::move(window);
        }
    }
    return std::nullopt;
}

} // namespace reprisa
