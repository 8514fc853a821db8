#include "platform/uinput/XkbLayout.h"

#include "Util/Error.h"

#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace reprisa::uinput {
namespace {

// XKB numbers keys as evdev codes plus 8.
constexpr xkb_keycode_t kEvdevOffset = 8;

struct ContextFree {
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct KeymapFree {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};

// Characters are typed on the keys of a PC keyboard's main block and keypad
// (KEY_ESC to KEY_F12; 84 is no key there), which the device has.
bool typing_key(xkb_keycode_t code) {
    return code >= kEvdevOffset + 1 && code <= kEvdevOffset + 88 && code != kEvdevOffset + 84;
}

// The key whose plain level gives this keysym: `preferred` (an evdev code)
// when it does, else the first.
std::optional<unsigned> key_with_keysym(xkb_keymap* keymap, xkb_keysym_t wanted, unsigned preferred) {
    std::optional<unsigned> found;
    for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap); code <= xkb_keymap_max_keycode(keymap); ++code) {
        const xkb_keysym_t* syms = nullptr;
        if (code >= kEvdevOffset && xkb_keymap_key_get_syms_by_level(keymap, code, 0, 0, &syms) == 1 &&
            syms[0] == wanted) {
            if (code - kEvdevOffset == preferred) {
                return preferred;
            }
            found = found ? found : std::optional<unsigned>(code - kEvdevOffset);
        }
    }
    return found;
}

} // namespace

XkbLayout::XkbLayout(const std::string& layout) {
    name_ = layout;
    if (name_.empty()) {
        const char* from_environment = std::getenv("XKB_DEFAULT_LAYOUT");
        name_ = from_environment != nullptr && *from_environment != '\0' ? from_environment : "us";
    }
    std::unique_ptr<xkb_context, ContextFree> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (!context) {
        throw Error("Cannot read the keyboard layouts: xkbcommon has no context");
    }
    // A layout name may carry its variant in brackets: "fr(azerty)".
    std::string base = name_;
    std::string variant;
    if (const auto open = name_.find('('); open != std::string::npos && name_.back() == ')') {
        base = name_.substr(0, open);
        variant = name_.substr(open + 1, name_.size() - open - 2);
    }
    const xkb_rule_names names{"evdev", "pc105", base.c_str(), variant.c_str(), ""};
    std::unique_ptr<xkb_keymap, KeymapFree> keymap(
        xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap) {
        throw Error("Cannot build the keyboard layout '" + name_ + "' with xkbcommon");
    }
    read(keymap.get());
}

XkbLayout XkbLayout::from_keymap(const std::string& text) {
    std::unique_ptr<xkb_context, ContextFree> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (!context) {
        throw Error("Cannot read the keyboard layouts: xkbcommon has no context");
    }
    std::unique_ptr<xkb_keymap, KeymapFree> keymap(xkb_keymap_new_from_buffer(
        context.get(), text.data(), text.size(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap) {
        throw Error("Cannot read the compositor's keymap with xkbcommon");
    }
    XkbLayout layout;
    const char* name = xkb_keymap_num_layouts(keymap.get()) > 0 ? xkb_keymap_layout_get_name(keymap.get(), 0) : nullptr;
    layout.name_ = name != nullptr && *name != '\0' ? name : "the compositor's keymap";
    layout.read(keymap.get());
    return layout;
}

void XkbLayout::read(xkb_keymap* map) {

    // The keys that switch levels: Shift, and AltGr for the third and fourth.
    const xkb_mod_index_t shift = xkb_keymap_mod_get_index(map, XKB_MOD_NAME_SHIFT);
    const xkb_mod_index_t level3 = xkb_keymap_mod_get_index(map, "Mod5");
    constexpr unsigned kLeftShift = 42; // KEY_LEFTSHIFT
    constexpr unsigned kRightAlt = 100; // KEY_RIGHTALT, AltGr
    const std::optional<unsigned> shift_key = key_with_keysym(map, XKB_KEY_Shift_L, kLeftShift);
    const std::optional<unsigned> level3_key = key_with_keysym(map, XKB_KEY_ISO_Level3_Shift, kRightAlt);

    // Plain levels first, then lower key codes: the simplest way wins.
    for (xkb_level_index_t level = 0; level < 4; ++level) {
        for (xkb_keycode_t code = xkb_keymap_min_keycode(map); code <= xkb_keymap_max_keycode(map); ++code) {
            if (!typing_key(code) || level >= xkb_keymap_num_levels_for_key(map, code, 0)) {
                continue;
            }
            const xkb_keysym_t* syms = nullptr;
            if (xkb_keymap_key_get_syms_by_level(map, code, 0, level, &syms) != 1) {
                continue;
            }
            const char32_t character = xkb_keysym_to_utf32(syms[0]);
            if (character == 0 || strokes_.contains(character)) {
                continue;
            }
            xkb_mod_mask_t masks[8];
            const std::size_t count = xkb_keymap_key_get_mods_for_level(map, code, 0, level, masks, 8);
            // A mask of Shift and AltGr only; Caps Lock and the others are left out.
            for (std::size_t i = 0; i < count; ++i) {
                KeyStroke stroke{{}, code - kEvdevOffset};
                xkb_mod_mask_t rest = masks[i];
                if (shift != XKB_MOD_INVALID && (rest & (1u << shift)) != 0 && shift_key) {
                    stroke.modifiers.push_back(*shift_key);
                    rest &= ~(1u << shift);
                }
                if (level3 != XKB_MOD_INVALID && (rest & (1u << level3)) != 0 && level3_key) {
                    stroke.modifiers.push_back(*level3_key);
                    rest &= ~(1u << level3);
                }
                if (rest == 0) {
                    strokes_.emplace(character, std::move(stroke));
                    break;
                }
            }
        }
    }
    // A line break is typed as Enter.
    if (auto enter = strokes_.find(U'\r'); enter != strokes_.end()) {
        strokes_.insert_or_assign(U'\n', enter->second);
    }
}

std::optional<KeyStroke> XkbLayout::stroke_for(char32_t character) const {
    if (auto it = strokes_.find(character); it != strokes_.end()) {
        return it->second;
    }
    return std::nullopt;
}

} // namespace reprisa::uinput
