#include "platform/x11/XKeyNames.h"

#include <X11/keysym.h>

namespace reprisa::xkey {
std::optional<unsigned long> keysym_for_char(char32_t c) {
    switch (c) {
    case U'\n':
    case U'\r':
        return XK_Return;
    case U'\t':
        return XK_Tab;
    case U'\b':
        return XK_BackSpace;
    case U'\x1b':
        return XK_Escape;
    case U'\x7f':
        return XK_Delete;
    default:
        break;
    }
    if ((c >= 0x20 && c < 0x7f) || (c >= 0xa0 && c <= 0xff)) {
        return static_cast<unsigned long>(c);
    }
    if (c >= 0x100 && c <= 0x10ffff && !(c >= 0xd800 && c <= 0xdfff)) {
        return 0x1000000UL + c;
    }
    return std::nullopt;
}

} // namespace reprisa::xkey
