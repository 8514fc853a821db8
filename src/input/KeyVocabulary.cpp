#include "input/KeyVocabulary.h"

#include <array>
#include <cctype>
#include <string>
#include <unordered_map>
#include <vector>

namespace reprisa::keys {
namespace {

constexpr unsigned long kF1 = 0xFFBE;      // X's F1; F2 to F24 follow it
constexpr unsigned long kKeypad0 = 0xFFB0; // X's keypad 0; 1 to 9 follow it

// Built once; the names of the numbered keys live in `numbered`.
struct Vocabulary {
    std::vector<std::string> numbered;
    std::vector<SpecialKey> keys;
    std::unordered_map<std::string, unsigned long> keysym_by_name;
    std::unordered_map<unsigned long, std::string_view> name_by_keysym;
    std::unordered_map<std::string_view, std::string_view> recorded_by_name;
    std::unordered_map<unsigned, std::string_view> name_by_mac_key;
    std::unordered_map<unsigned long, unsigned short> mac_by_keysym;
    std::unordered_map<unsigned, std::string_view> name_by_evdev_key;
    std::unordered_map<unsigned long, unsigned short> evdev_by_keysym;
};

// macOS's virtual keys of F1 to F20 (they are not in order) and of the keypad's 0 to 9.
constexpr unsigned short kMacFunctionKeys[] = {0x7A, 0x78, 0x63, 0x76, 0x60, 0x61, 0x62, 0x64, 0x65, 0x6D,
                                               0x67, 0x6F, 0x69, 0x6B, 0x71, 0x6A, 0x40, 0x4F, 0x50, 0x5A};
constexpr unsigned short kMacKeypadDigits[] = {0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5B, 0x5C};

// The evdev codes of F1 to F24 (KEY_F1 ... KEY_F24, in three runs) and of the
// keypad's 0 to 9 (KEY_KP0 ... KEY_KP9).
constexpr unsigned short kEvdevFunctionKeys[] = {59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  87,  88,
                                                 183, 184, 185, 186, 187, 188, 189, 190, 191, 192, 193, 194};
constexpr unsigned short kEvdevKeypadDigits[] = {82, 79, 80, 81, 75, 76, 77, 71, 72, 73};

constexpr SpecialKey kNamedKeys[] = {
    // name, as recorded, X keysym, Windows virtual key, macOS virtual key, evdev key code
    {"shift", "", 0xFFE1, 0xA0, 0x38, 42},
    {"shift_r", "shiftright", 0xFFE2, 0xA1, 0x3C, 54},
    {"ctrl", "", 0xFFE3, 0xA2, 0x3B, 29},
    {"ctrl_r", "ctrlright", 0xFFE4, 0xA3, 0x3E, 97},
    {"alt", "", 0xFFE9, 0xA4, 0x3A, 56},
    {"alt_r", "altright", 0xFFEA, 0xA5, 0x3D, 100},
    {"alt_gr", "", 0xFE03, 0xA5, 0x3D, 100},
    {"cmd", "win", 0xFFEB, 0x5B, 0x37, 125},
    {"cmd_r", "", 0xFFEC, 0x5C, 0x36, 126},
    {"enter", "", 0xFF0D, 0x0D, 0x24, 28},
    {"esc", "", 0xFF1B, 0x1B, 0x35, 1},
    {"tab", "", 0xFF09, 0x09, 0x30, 15},
    {"space", "", 0x0020, 0x20, 0x31, 57},
    {"backspace", "", 0xFF08, 0x08, 0x33, 14},
    {"delete", "", 0xFFFF, 0x2E, 0x75, 111},
    {"insert", "", 0xFF63, 0x2D, 0x72, 110},
    {"home", "", 0xFF50, 0x24, 0x73, 102},
    {"end", "", 0xFF57, 0x23, 0x77, 107},
    {"page_up", "pageup", 0xFF55, 0x21, 0x74, 104},
    {"page_down", "pagedown", 0xFF56, 0x22, 0x79, 109},
    {"up", "", 0xFF52, 0x26, 0x7E, 103},
    {"down", "", 0xFF54, 0x28, 0x7D, 108},
    {"left", "", 0xFF51, 0x25, 0x7B, 105},
    {"right", "", 0xFF53, 0x27, 0x7C, 106},
    {"begin", "", 0xFF9D, 0x0C, kNoMacKey, 76}, // the keypad's 5 with Num Lock off; Windows calls it Clear
    {"caps_lock", "capslock", 0xFFE5, 0x14, 0x39, 58},
    {"num_lock", "numlock", 0xFF7F, 0x90, 0x47, 69},
    {"scroll_lock", "", 0xFF14, 0x91, kNoMacKey, 70},
    {"print_screen", "printscreen", 0xFF61, 0x2C, kNoMacKey, 99},
    {"pause", "", 0xFF13, 0x13, kNoMacKey, 119},
    {"menu", "", 0xFF67, 0x5D, kNoMacKey, 127},
    {"media_play_pause", "", 0x1008FF14, 0xB3, kNoMacKey, 164},
    {"media_volume_mute", "", 0x1008FF12, 0xAD, 0x4A, 113},
    {"media_volume_down", "", 0x1008FF11, 0xAE, 0x49, 114},
    {"media_volume_up", "", 0x1008FF13, 0xAF, 0x48, 115},
    {"media_previous", "", 0x1008FF16, 0xB1, kNoMacKey, 165},
    {"media_next", "", 0x1008FF17, 0xB0, kNoMacKey, 163},
};

constexpr KeyAlias kAliases[] = {
    {"shift_l", "shift"},
    {"ctrl_l", "ctrl"},
    {"alt_l", "alt"},
    {"cmd_l", "cmd"},
};

// Other keysyms the listener reports under a name of the table.
constexpr std::pair<unsigned long, std::string_view> kOtherKeysyms[] = {
    {0xFF8D, "enter"},  // the keypad's Enter
    {0xFF7E, "alt_gr"}, // Mode_switch
    {0xFE20, "tab"},    // ISO_Left_Tab, Tab with Shift
    {0xFF58, "begin"},  // a Begin key outside the keypad
};

const Vocabulary& vocabulary() {
    // Never destroyed: listener threads may still name keys while the process exits.
    static const Vocabulary* const built = [] {
        auto* v = new Vocabulary;
        for (unsigned n = 1; n <= 24; ++n) {
            v->numbered.push_back("f" + std::to_string(n));
        }
        for (unsigned n = 0; n <= 9; ++n) {
            v->numbered.push_back("num" + std::to_string(n));
        }
        v->keys.assign(std::begin(kNamedKeys), std::end(kNamedKeys));
        for (unsigned n = 0; n < 24; ++n) {
            const unsigned short mac = n < std::size(kMacFunctionKeys) ? kMacFunctionKeys[n] : kNoMacKey;
            v->keys.push_back({v->numbered[n], "", kF1 + n, 0x70 + n, mac, kEvdevFunctionKeys[n]});
        }
        for (unsigned n = 0; n <= 9; ++n) {
            v->keys.push_back(
                {v->numbered[24 + n], "", kKeypad0 + n, 0x60 + n, kMacKeypadDigits[n], kEvdevKeypadDigits[n]});
        }
        for (const SpecialKey& key : v->keys) {
            v->keysym_by_name.emplace(key.name, key.keysym);
            if (!key.recorded.empty()) {
                v->keysym_by_name.emplace(key.recorded, key.keysym);
                v->recorded_by_name.emplace(key.name, key.recorded);
            }
            v->name_by_keysym.emplace(key.keysym, key.name);
            if (key.mac != kNoMacKey) {
                v->name_by_mac_key.emplace(key.mac, key.name);
                v->mac_by_keysym.emplace(key.keysym, key.mac);
            }
            v->evdev_by_keysym.emplace(key.keysym, key.evdev);
            v->name_by_evdev_key.emplace(key.evdev, key.name);
        }
        // The keypad's 5 is also "begin": a recording names it by what it
        // types with Num Lock on.
        for (unsigned n = 0; n <= 9; ++n) {
            v->name_by_evdev_key.insert_or_assign(kEvdevKeypadDigits[n], v->numbered[24 + n]);
        }
        for (const KeyAlias& alias : kAliases) {
            v->keysym_by_name.emplace(alias.alias, v->keysym_by_name.at(std::string(alias.name)));
        }
        for (const auto& [keysym, name] : kOtherKeysyms) {
            v->name_by_keysym.emplace(keysym, name);
        }
        return v;
    }();
    return *built;
}

// A system's code of a name, from that system's column keyed by keysym: names,
// recorded names and aliases all lead to the keysym of their key.
std::optional<unsigned> code_for_name(std::string_view name,
                                      const std::unordered_map<unsigned long, unsigned short>& column) {
    const std::optional<unsigned long> keysym = keysym_for_name(name);
    if (!keysym) {
        return std::nullopt;
    }
    if (auto it = column.find(*keysym); it != column.end()) {
        return it->second;
    }
    return std::nullopt;
}

} // namespace

std::span<const SpecialKey> special_keys() {
    return vocabulary().keys;
}

std::span<const KeyAlias> key_aliases() {
    return kAliases;
}

std::optional<unsigned long> keysym_for_name(std::string_view name) {
    const auto& table = vocabulary().keysym_by_name;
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

std::optional<unsigned> mac_key_for_name(std::string_view name) {
    return code_for_name(name, vocabulary().mac_by_keysym);
}

std::optional<std::string_view> name_for_mac_key(unsigned code) {
    const auto& table = vocabulary().name_by_mac_key;
    if (auto it = table.find(code); it != table.end()) {
        return it->second;
    }
    return std::nullopt;
}

std::optional<unsigned> evdev_key_for_name(std::string_view name) {
    return code_for_name(name, vocabulary().evdev_by_keysym);
}

std::optional<std::string_view> name_for_evdev_key(unsigned code) {
    const auto& table = vocabulary().name_by_evdev_key;
    if (auto it = table.find(code); it != table.end()) {
        return it->second;
    }
    return std::nullopt;
}

std::optional<std::string_view> name_for_keysym(unsigned long keysym) {
    const auto& table = vocabulary().name_by_keysym;
    if (auto it = table.find(keysym); it != table.end()) {
        return it->second;
    }
    return std::nullopt;
}

std::string_view recorded_name(std::string_view name) {
    const auto& table = vocabulary().recorded_by_name;
    const auto it = table.find(name);
    return it != table.end() ? it->second : name;
}

std::string_view windows_key_name(unsigned vk) {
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

} // namespace reprisa::keys
