#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct xkb_keymap;

namespace reprisa::uinput {

// What types one character: modifier keys held around one key, all as evdev
// key codes.
struct KeyStroke {
    std::vector<unsigned> modifiers;
    unsigned key = 0;
    bool operator==(const KeyStroke& other) const = default;
};

// The keys that type each character on an XKB layout, read once through
// xkbcommon from the system's keyboard descriptions. Characters reached only
// through dead keys or compose sequences are not on it. Immutable once built.
class XkbLayout {
public:
    // `layout` as XKB names it ("us", "de", "fr(azerty)"); empty takes
    // XKB_DEFAULT_LAYOUT, else "us". Throws when xkbcommon cannot build it.
    explicit XkbLayout(const std::string& layout);

    // The layout of a compiled keymap's text, as a compositor sends it to its
    // clients; named after its first group ("German"). Throws when xkbcommon
    // cannot read it.
    static XkbLayout from_keymap(const std::string& keymap);

    const std::string& name() const { return name_; }
    std::optional<KeyStroke> stroke_for(char32_t character) const;

private:
    XkbLayout() = default;
    void read(xkb_keymap* map);

    std::string name_;
    std::unordered_map<char32_t, KeyStroke> strokes_;
};

} // namespace reprisa::uinput
