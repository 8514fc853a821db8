#include "platform/x11/XKeyNames.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <cctype>
#include <string>
#include <unordered_map>

namespace reprisa::xkey {
namespace {

using NameTable = std::unordered_map<std::string, unsigned long>;

NameTable make_table() {
    NameTable table = {
        {"shift", XK_Shift_L},
        {"shift_l", XK_Shift_L},
        {"shift_r", XK_Shift_R},
        {"shiftright", XK_Shift_R},
        {"ctrl", XK_Control_L},
        {"ctrl_l", XK_Control_L},
        {"ctrl_r", XK_Control_R},
        {"ctrlright", XK_Control_R},
        {"alt", XK_Alt_L},
        {"alt_l", XK_Alt_L},
        {"alt_r", XK_Alt_R},
        {"altright", XK_Alt_R},
        {"alt_gr", XK_ISO_Level3_Shift},
        {"cmd", XK_Super_L},
        {"cmd_l", XK_Super_L},
        {"cmd_r", XK_Super_R},
        {"win", XK_Super_L},
        {"enter", XK_Return},
        {"esc", XK_Escape},
        {"tab", XK_Tab},
        {"space", XK_space},
        {"backspace", XK_BackSpace},
        {"delete", XK_Delete},
        {"insert", XK_Insert},
        {"home", XK_Home},
        {"end", XK_End},
        {"page_up", XK_Prior},
        {"pageup", XK_Prior},
        {"page_down", XK_Next},
        {"pagedown", XK_Next},
        {"up", XK_Up},
        {"down", XK_Down},
        {"left", XK_Left},
        {"right", XK_Right},
        {"caps_lock", XK_Caps_Lock},
        {"capslock", XK_Caps_Lock},
        {"num_lock", XK_Num_Lock},
        {"numlock", XK_Num_Lock},
        {"scroll_lock", XK_Scroll_Lock},
        {"print_screen", XK_Print},
        {"printscreen", XK_Print},
        {"pause", XK_Pause},
        {"menu", XK_Menu},
        {"media_play_pause", XF86XK_AudioPlay},
        {"media_volume_mute", XF86XK_AudioMute},
        {"media_volume_down", XF86XK_AudioLowerVolume},
        {"media_volume_up", XF86XK_AudioRaiseVolume},
        {"media_previous", XF86XK_AudioPrev},
        {"media_next", XF86XK_AudioNext},
    };
    for (unsigned long n = 1; n <= 24; ++n) {
        table.emplace("f" + std::to_string(n), XK_F1 + n - 1);
    }
    for (unsigned long n = 0; n <= 9; ++n) {
        table.emplace("num" + std::to_string(n), XK_KP_0 + n);
    }
    return table;
}

} // namespace

std::optional<unsigned long> keysym_for_name(std::string_view name) {
    static const NameTable table = make_table();
    std::string key(name);
    if (auto it = table.find(key); it != table.end()) {
        return it->second;
    }
    for (auto& ch : key) {
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    if (auto it = table.find(key); it != table.end()) {
        return it->second;
    }
    return std::nullopt;
}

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
