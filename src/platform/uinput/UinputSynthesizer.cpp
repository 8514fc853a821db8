#include "platform/uinput/UinputSynthesizer.h"

#include "input/KeyVocabulary.h"
#include "Util/Error.h"
#include "Util/Log.h"
#include "Util/Utf8.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <cstdint>
#include <set>

namespace reprisa {
namespace {

unsigned button_code(MouseButton button) {
    switch (button) {
    case MouseButton::Left:
        return BTN_LEFT;
    case MouseButton::Right:
        return BTN_RIGHT;
    case MouseButton::Middle:
        return BTN_MIDDLE;
    }
    return BTN_LEFT;
}

} // namespace

UinputSynthesizer::UinputSynthesizer(std::unique_ptr<uinput::UinputDevice> device, int width, int height,
                                     const std::string& layout, const std::string& keymap)
    : layout_name_(layout), keymap_(keymap), device_(std::move(device)), width_(width), height_(height) {
    if (width <= 0 || height <= 0) {
        throw Error("The desktop size " + std::to_string(width) + "x" + std::to_string(height) + " is not a size");
    }
    device_->create(capabilities(width, height));
}

uinput::DeviceCapabilities UinputSynthesizer::capabilities(int width, int height) {
    // The vocabulary's keys, and the main block and keypad (KEY_ESC to
    // KEY_F12) that typed characters will need.
    std::set<unsigned> keys;
    for (unsigned code = KEY_ESC; code <= KEY_F12; ++code) {
        keys.insert(code);
    }
    for (const keys::SpecialKey& key : keys::special_keys()) {
        keys.insert(key.evdev);
    }
    keys.insert({BTN_LEFT, BTN_RIGHT, BTN_MIDDLE});
    return {
        kDeviceName, {keys.begin(), keys.end()}, {REL_HWHEEL, REL_WHEEL}, {{ABS_X, width - 1}, {ABS_Y, height - 1}}};
}

void UinputSynthesizer::move_to(int x, int y) {
    device_->write(EV_ABS, ABS_X, std::clamp(x, 0, width_ - 1));
    device_->write(EV_ABS, ABS_Y, std::clamp(y, 0, height_ - 1));
    device_->sync();
}

void UinputSynthesizer::press(unsigned code, bool down, std::vector<unsigned>& held) {
    const auto it = std::find(held.begin(), held.end(), code);
    if (down && it == held.end()) {
        held.push_back(code);
    } else if (!down && it != held.end()) {
        held.erase(it);
    }
    device_->write(EV_KEY, code, down ? 1 : 0);
    device_->sync();
}

void UinputSynthesizer::button(MouseButton which, bool down) {
    press(button_code(which), down, held_buttons_);
}

void UinputSynthesizer::scroll(int steps) {
    if (steps == 0) {
        return;
    }
    device_->write(EV_REL, REL_WHEEL, steps);
    device_->sync();
}

void UinputSynthesizer::key(const std::string& name, bool down) {
    if (const auto code = keys::evdev_key_for_name(name)) {
        press(*code, down, held_keys_);
        return;
    }
    const std::u32string characters = utf8::decode(name);
    if (characters.size() != 1) {
        spdlog::warn("Unknown key name '{}'", name);
        return;
    }
    // The modifiers go down before the key and up after it.
    const uinput::KeyStroke stroke = stroke_for(characters[0]);
    if (down) {
        for (unsigned modifier : stroke.modifiers) {
            press(modifier, true, held_keys_);
        }
    }
    press(stroke.key, down, held_keys_);
    if (!down) {
        for (auto it = stroke.modifiers.rbegin(); it != stroke.modifiers.rend(); ++it) {
            press(*it, false, held_keys_);
        }
    }
}

uinput::KeyStroke UinputSynthesizer::stroke_for(char32_t character) {
    if (!layout_) {
        if (layout_name_.empty() && !keymap_.empty()) {
            layout_.emplace(uinput::XkbLayout::from_keymap(keymap_));
        } else {
            layout_.emplace(layout_name_);
        }
    }
    if (auto stroke = layout_->stroke_for(character)) {
        return *stroke;
    }
    std::string text;
    utf8::append(text, character);
    throw Error("The keyboard layout '" + layout_->name() + "' has no key for the character '" + text + "' (U+" +
                fmt::format("{:04X}", static_cast<std::uint32_t>(character)) + ")");
}

void UinputSynthesizer::type_text(const std::string& utf8) {
    // Every character is looked up before the first key goes down, so a
    // text the layout cannot give types nothing.
    std::vector<uinput::KeyStroke> strokes;
    for (char32_t character : utf8::decode(utf8)) {
        strokes.push_back(stroke_for(character));
    }
    for (const uinput::KeyStroke& stroke : strokes) {
        for (unsigned modifier : stroke.modifiers) {
            press(modifier, true, held_keys_);
        }
        press(stroke.key, true, held_keys_);
        press(stroke.key, false, held_keys_);
        for (auto it = stroke.modifiers.rbegin(); it != stroke.modifiers.rend(); ++it) {
            press(*it, false, held_keys_);
        }
    }
}

void UinputSynthesizer::release_for_pause() {
    paused_keys_.insert(paused_keys_.end(), held_keys_.begin(), held_keys_.end());
    paused_buttons_.insert(paused_buttons_.end(), held_buttons_.begin(), held_buttons_.end());
    release_all_held();
}

void UinputSynthesizer::press_again() {
    for (const unsigned code : paused_keys_) {
        press(code, true, held_keys_);
    }
    for (const unsigned code : paused_buttons_) {
        press(code, true, held_buttons_);
    }
    paused_keys_.clear();
    paused_buttons_.clear();
}

void UinputSynthesizer::release_all() {
    paused_keys_.clear();
    paused_buttons_.clear();
    release_all_held();
}

void UinputSynthesizer::release_all_held() {
    if (held_keys_.empty() && held_buttons_.empty()) {
        return;
    }
    for (auto it = held_keys_.rbegin(); it != held_keys_.rend(); ++it) {
        device_->write(EV_KEY, *it, 0);
    }
    for (auto it = held_buttons_.rbegin(); it != held_buttons_.rend(); ++it) {
        device_->write(EV_KEY, *it, 0);
    }
    held_keys_.clear();
    held_buttons_.clear();
    device_->sync();
}

} // namespace reprisa
