#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace reprisa::keys {

// The names scripts give the keys that are not characters: what the listener
// reports, what the recorder writes and what the synthesisers press. Keysyms
// are X's values, virtual keys Windows's, kept as numbers so that this table
// needs no system's headers. A key that macOS has no virtual key for has
// kNoMacKey in that column. Evdev codes are the kernel's KEY_ values, which
// every Linux keyboard reports whatever the desktop.
inline constexpr unsigned short kNoMacKey = 0xFFFF;
struct SpecialKey {
    std::string_view name;     // as the listener reports it ("shift_r")
    std::string_view recorded; // as the recorder writes it, when that differs ("shiftright"); else empty
    unsigned long keysym;      // the X keysym pressed for it
    unsigned vk;               // the Windows virtual key
    unsigned short mac;        // the macOS virtual key (kVK_ codes), or kNoMacKey
    unsigned short evdev;      // the Linux evdev key code (KEY_ codes)
};

// One entry per key, in the order a reader would look for them.
std::span<const SpecialKey> special_keys();

// Further names that play a key: left-hand names and older spellings.
struct KeyAlias {
    std::string_view alias;
    std::string_view name; // a name of special_keys()
};
std::span<const KeyAlias> key_aliases();

// The keysym a name plays: a name, its recorded form or an alias, matched as
// written, then in lower case. Single characters are not names here.
std::optional<unsigned long> keysym_for_name(std::string_view name);

// The name of the special key a keysym belongs to, when it is one; some keys
// have more than one keysym (the keypad's Enter is "enter").
std::optional<std::string_view> name_for_keysym(unsigned long keysym);

// The macOS virtual key a name plays, found as keysym_for_name finds names;
// nothing for keys that macOS lacks.
std::optional<unsigned> mac_key_for_name(std::string_view name);

// The name of the special key with this macOS virtual key (Right Option is
// "alt_r").
std::optional<std::string_view> name_for_mac_key(unsigned code);

// The evdev key code a name plays, found as keysym_for_name finds names.
std::optional<unsigned> evdev_key_for_name(std::string_view name);

// The name of the special key with this evdev code. The keypad's 5 is "num5"
// (with Num Lock off it plays as "begin"); Right Alt is "alt_r".
std::optional<std::string_view> name_for_evdev_key(unsigned code);

// What the recorder writes for a name the listener reports.
std::string_view recorded_name(std::string_view name);

// The name the Windows keyboard hook gives a virtual key: its VK_ constant
// without the prefix, in lower case ("lshift", "f9", "return"); a letter or
// digit key is its character ("a", "5"). Codes without a constant are "vk" and
// the decimal code.
std::string_view windows_key_name(unsigned vk);

} // namespace reprisa::keys
