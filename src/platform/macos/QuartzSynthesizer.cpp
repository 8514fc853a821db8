#include "platform/macos/QuartzSynthesizer.h"

#include "Util/Error.h"
#include "Util/Utf8.h"
#include "input/KeyVocabulary.h"
#include "input/Platform.h"
#include "platform/macos/Quartz.h"
#include "platform/macos/QuartzKeys.h"

#include <spdlog/spdlog.h>

#include <cmath>
#include <memory>
#include <string_view>
#include <utility>

namespace reprisa::mac {
namespace {

// Presses this close to the last one (in points) count as the same spot.
constexpr double kSameSpot = 2.0;

CGEventType button_event(MouseButton button, bool down) {
    switch (button) {
    case MouseButton::Left:
        return down ? kCGEventLeftMouseDown : kCGEventLeftMouseUp;
    case MouseButton::Right:
        return down ? kCGEventRightMouseDown : kCGEventRightMouseUp;
    case MouseButton::Middle:
        break;
    }
    return down ? kCGEventOtherMouseDown : kCGEventOtherMouseUp;
}

CGMouseButton quartz_button(MouseButton button) {
    switch (button) {
    case MouseButton::Left:
        return kCGMouseButtonLeft;
    case MouseButton::Right:
        return kCGMouseButtonRight;
    case MouseButton::Middle:
        break;
    }
    return kCGMouseButtonCenter;
}

} // namespace

std::vector<std::u16string> text_chunks(const std::u16string& text, std::size_t limit) {
    std::vector<std::u16string> chunks;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = std::min(start + limit, text.size());
        // A high surrogate at the cut goes with its pair into the next piece.
        if (end < text.size() && end - start > 1 && text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF) {
            --end;
        }
        chunks.push_back(text.substr(start, end - start));
        start = end;
    }
    return chunks;
}

QuartzSynthesizer::QuartzSynthesizer() {
    const CGRect bounds = CGDisplayBounds(CGMainDisplayID());
    width_ = static_cast<int>(bounds.size.width);
    height_ = static_cast<int>(bounds.size.height);
    if (width_ <= 0 || height_ <= 0) {
        throw Error("Cannot tell the main display's size");
    }
    double_click_ = std::chrono::duration<double>(double_click_interval_seconds());
}

QuartzSynthesizer::Point QuartzSynthesizer::cursor() {
    if (!moved_) {
        // An event made without a source carries the cursor's position.
        const Event event = checked(CGEventCreate(nullptr), "location");
        const CGPoint at = CGEventGetLocation(event.get());
        return {at.x, at.y};
    }
    return position_;
}

std::uint64_t QuartzSynthesizer::held_flags() const {
    CGEventFlags flags = 0;
    for (const auto& [code, text] : held_keys_) {
        flags |= modifier_flag(code);
    }
    return flags;
}

void QuartzSynthesizer::move_to(int x, int y) {
    position_ = {static_cast<double>(x), static_cast<double>(y)};
    moved_ = true;
    // Applications see a drag only as the dragged type of the held button.
    CGEventType type = kCGEventMouseMoved;
    CGMouseButton button = kCGMouseButtonLeft;
    if (held_buttons_ & (1u << static_cast<int>(MouseButton::Left))) {
        type = kCGEventLeftMouseDragged;
    } else if (held_buttons_ & (1u << static_cast<int>(MouseButton::Right))) {
        type = kCGEventRightMouseDragged;
        button = kCGMouseButtonRight;
    } else if (held_buttons_ & (1u << static_cast<int>(MouseButton::Middle))) {
        type = kCGEventOtherMouseDragged;
        button = kCGMouseButtonCenter;
    }
    const Event event =
        checked(CGEventCreateMouseEvent(nullptr, type, CGPoint{position_.x, position_.y}, button), "mouse");
    CGEventSetFlags(event.get(), held_flags());
    CGEventPost(kCGHIDEventTap, event.get());
}

void QuartzSynthesizer::button(MouseButton button, bool down) {
    const int index = static_cast<int>(button);
    Press& last = last_press_[index];
    if (!down) {
        post_button(button, false, last.count > 0 ? last.count : 1);
        held_buttons_ &= ~(1u << index);
        return;
    }
    // The system counts a press as the next click of a double or triple click
    // when the same button comes back within its interval on the same spot;
    // posted events carry that count themselves.
    const Point at = cursor();
    const auto now = std::chrono::steady_clock::now();
    const bool again = last_button_ == index && last.count > 0 && now - last.time <= double_click_ &&
                       std::abs(at.x - last.at.x) <= kSameSpot && std::abs(at.y - last.at.y) <= kSameSpot;
    last = Press{now, at, again ? last.count + 1 : 1};
    last_button_ = index;
    held_buttons_ |= 1u << index;
    post_button(button, true, last.count);
}

void QuartzSynthesizer::post_button(MouseButton button, bool down, int count) {
    const Point at = cursor();
    const Event event = checked(
        CGEventCreateMouseEvent(nullptr, button_event(button, down), CGPoint{at.x, at.y}, quartz_button(button)),
        "mouse button");
    CGEventSetIntegerValueField(event.get(), kCGMouseEventClickState, count);
    CGEventSetFlags(event.get(), held_flags());
    CGEventPost(kCGHIDEventTap, event.get());
}

void QuartzSynthesizer::scroll(int steps) {
    // Lines, as a wheel turns; positive is up.
    const Event event = checked(CGEventCreateScrollWheelEvent(nullptr, kCGScrollEventUnitLine, 1, steps), "scroll");
    CGEventSetFlags(event.get(), held_flags());
    CGEventPost(kCGHIDEventTap, event.get());
}

bool QuartzSynthesizer::knows_key(const std::string& name) const {
    return playable_key_name(name);
}

void QuartzSynthesizer::key(const std::string& name, bool down) {
    std::uint16_t code = 0;
    std::u16string text;
    if (const std::optional<unsigned> special = keys::mac_key_for_name(name)) {
        code = static_cast<std::uint16_t>(*special);
    } else {
        if (keys::keysym_for_name(name)) {
            spdlog::warn("The key '{}' does not exist on macOS", name);
            return;
        }
        const std::u32string chars = utf8::decode(name);
        if (chars.size() != 1) {
            spdlog::warn("Unknown key name '{}'", name);
            return;
        }
        code = ansi_key(chars[0]);
        text = to_utf16(name);
    }
    if (down) {
        held_keys_.emplace(code, text);
    } else {
        held_keys_.erase({code, text});
    }
    // A modifier's own event carries the flags as they are after it.
    post_key(code, down, text);
}

void QuartzSynthesizer::post_key(std::uint16_t code, bool down, const std::u16string& text) {
    const Event event = checked(CGEventCreateKeyboardEvent(nullptr, code, down), "keyboard");
    if (!text.empty()) {
        CGEventKeyboardSetUnicodeString(event.get(), text.size(), reinterpret_cast<const UniChar*>(text.data()));
    }
    CGEventSetFlags(event.get(), held_flags());
    CGEventPost(kCGHIDEventTap, event.get());
}

void QuartzSynthesizer::type_text(const std::string& utf8) {
    // The text rides on the events themselves, so no layout is needed; no
    // modifier flags, so a held Shift or Command does not change what it types.
    for (const std::u16string& chunk : text_chunks(to_utf16(utf8))) {
        for (const bool down : {true, false}) {
            const Event event = checked(CGEventCreateKeyboardEvent(nullptr, 0, down), "keyboard");
            CGEventKeyboardSetUnicodeString(event.get(), chunk.size(), reinterpret_cast<const UniChar*>(chunk.data()));
            CGEventSetFlags(event.get(), 0);
            CGEventPost(kCGHIDEventTap, event.get());
        }
    }
}

void QuartzSynthesizer::release_for_pause() {
    paused_buttons_ |= held_buttons_;
    paused_keys_.insert(held_keys_.begin(), held_keys_.end());
    release_held();
}

void QuartzSynthesizer::press_again() {
    // Modifiers first: the keys pressed after them carry their flags again.
    for (const bool modifiers : {true, false}) {
        for (const auto& [code, text] : paused_keys_) {
            if ((modifier_flag(code) != 0) == modifiers) {
                held_keys_.emplace(code, text);
                post_key(code, true, text);
            }
        }
    }
    for (const MouseButton button : {MouseButton::Left, MouseButton::Right, MouseButton::Middle}) {
        if (paused_buttons_ & (1u << static_cast<int>(button))) {
            this->button(button, true);
        }
    }
    paused_buttons_ = 0;
    paused_keys_.clear();
}

void QuartzSynthesizer::release_all() {
    paused_buttons_ = 0;
    paused_keys_.clear();
    release_held();
}

void QuartzSynthesizer::release_held() {
    for (const MouseButton button : {MouseButton::Left, MouseButton::Right, MouseButton::Middle}) {
        if (held_buttons_ & (1u << static_cast<int>(button))) {
            this->button(button, false);
        }
    }
    // Other keys first, the modifiers last, as a hand lets go of a shortcut.
    const auto held = held_keys_;
    for (const bool modifiers : {false, true}) {
        for (const auto& [code, text] : held) {
            const bool is_modifier = modifier_flag(code) != 0;
            if (is_modifier == modifiers) {
                held_keys_.erase({code, text});
                post_key(code, false, text);
            }
        }
    }
}

} // namespace reprisa::mac
