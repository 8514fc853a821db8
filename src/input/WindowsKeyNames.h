#pragma once

#include <array>
#include <string>
#include <string_view>

namespace reprisa::win32 {

// The name the keyboard hook gives a virtual-key code: the name of its VK_
// constant without the prefix, in lower case ("lshift", "f9", "return"); a
// letter or digit key is its character ("a", "5"). Codes without a constant
// are "vk" and the decimal code. Kept in one place so that it can join the
// shared key vocabulary.
inline std::string_view windows_key_name(unsigned vk) {
    static const std::array<std::string, 256> names = [] {
        std::array<std::string, 256> table;
        const struct {
            unsigned code;
            const char* name;
        } known[] = {
            {0x01, "lbutton"},
            {0x02, "rbutton"},
            {0x03, "cancel"},
            {0x04, "mbutton"},
            {0x05, "xbutton1"},
            {0x06, "xbutton2"},
            {0x08, "back"},
            {0x09, "tab"},
            {0x0C, "clear"},
            {0x0D, "return"},
            {0x10, "shift"},
            {0x11, "control"},
            {0x12, "menu"},
            {0x13, "pause"},
            {0x14, "capital"},
            {0x15, "kana"},
            {0x17, "junja"},
            {0x18, "final"},
            {0x19, "kanji"},
            {0x1B, "escape"},
            {0x1C, "convert"},
            {0x1D, "nonconvert"},
            {0x1E, "accept"},
            {0x1F, "modechange"},
            {0x20, "space"},
            {0x21, "prior"},
            {0x22, "next"},
            {0x23, "end"},
            {0x24, "home"},
            {0x25, "left"},
            {0x26, "up"},
            {0x27, "right"},
            {0x28, "down"},
            {0x29, "select"},
            {0x2A, "print"},
            {0x2B, "execute"},
            {0x2C, "snapshot"},
            {0x2D, "insert"},
            {0x2E, "delete"},
            {0x2F, "help"},
            {0x5B, "lwin"},
            {0x5C, "rwin"},
            {0x5D, "apps"},
            {0x5F, "sleep"},
            {0x6A, "multiply"},
            {0x6B, "add"},
            {0x6C, "separator"},
            {0x6D, "subtract"},
            {0x6E, "decimal"},
            {0x6F, "divide"},
            {0x90, "numlock"},
            {0x91, "scroll"},
            {0xA0, "lshift"},
            {0xA1, "rshift"},
            {0xA2, "lcontrol"},
            {0xA3, "rcontrol"},
            {0xA4, "lmenu"},
            {0xA5, "rmenu"},
            {0xA6, "browser_back"},
            {0xA7, "browser_forward"},
            {0xA8, "browser_refresh"},
            {0xA9, "browser_stop"},
            {0xAA, "browser_search"},
            {0xAB, "browser_favorites"},
            {0xAC, "browser_home"},
            {0xAD, "volume_mute"},
            {0xAE, "volume_down"},
            {0xAF, "volume_up"},
            {0xB0, "media_next_track"},
            {0xB1, "media_prev_track"},
            {0xB2, "media_stop"},
            {0xB3, "media_play_pause"},
            {0xB4, "launch_mail"},
            {0xB5, "launch_media_select"},
            {0xB6, "launch_app1"},
            {0xB7, "launch_app2"},
            {0xBA, "oem_1"},
            {0xBB, "oem_plus"},
            {0xBC, "oem_comma"},
            {0xBD, "oem_minus"},
            {0xBE, "oem_period"},
            {0xBF, "oem_2"},
            {0xC0, "oem_3"},
            {0xDB, "oem_4"},
            {0xDC, "oem_5"},
            {0xDD, "oem_6"},
            {0xDE, "oem_7"},
            {0xDF, "oem_8"},
            {0xE2, "oem_102"},
            {0xE5, "processkey"},
            {0xE7, "packet"},
            {0xF6, "attn"},
            {0xF7, "crsel"},
            {0xF8, "exsel"},
            {0xF9, "ereof"},
            {0xFA, "play"},
            {0xFB, "zoom"},
            {0xFD, "pa1"},
            {0xFE, "oem_clear"},
        };
        for (const auto& entry : known) {
            table[entry.code] = entry.name;
        }
        for (char c = '0'; c <= '9'; ++c) {
            table[static_cast<unsigned char>(c)] = std::string(1, c);
        }
        for (char c = 'A'; c <= 'Z'; ++c) {
            table[static_cast<unsigned char>(c)] = std::string(1, static_cast<char>(c - 'A' + 'a'));
        }
        for (unsigned n = 0; n <= 9; ++n) {
            table[0x60 + n] = "numpad" + std::to_string(n);
        }
        for (unsigned n = 1; n <= 24; ++n) {
            table[0x70 + n - 1] = "f" + std::to_string(n);
        }
        for (unsigned code = 0; code < table.size(); ++code) {
            if (table[code].empty()) {
                table[code] = "vk" + std::to_string(code);
            }
        }
        return table;
    }();
    return vk < names.size() ? std::string_view(names[vk]) : std::string_view("vk");
}

} // namespace reprisa::win32
