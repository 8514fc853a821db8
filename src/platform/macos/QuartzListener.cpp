#include "platform/macos/QuartzListener.h"

#include "Util/Error.h"
#include "Util/Log.h"
#include "input/KeyVocabulary.h"
#include "platform/macos/QuartzKeys.h"

#include <spdlog/spdlog.h>

#include <atomic>
#include <future>
#include <thread>

namespace reprisa::mac {

const char* const kNoAccessibility =
    "Reprisa may not post input events: allow it in System Settings > Privacy & Security > Accessibility, "
    "then start it again";
const char* const kNoInputMonitoring =
    "Reprisa may not watch input events: allow it in System Settings > Privacy & Security > Input Monitoring, "
    "then start it again";

namespace {

constexpr CGEventMask bit(CGEventType type) {
    return CGEventMask{1} << type;
}

bool is_control(char16_t unit) {
    return unit < 0x20 || unit == 0x7F;
}

std::u16string event_text(CGEventRef event) {
    UniChar buffer[8];
    UniCharCount length = 0;
    CGEventKeyboardGetUnicodeString(event, std::size(buffer), &length, buffer);
    return std::u16string(reinterpret_cast<const char16_t*>(buffer), std::min<UniCharCount>(length, std::size(buffer)));
}

} // namespace

TapHandler::TapHandler(MouseCallbacks callbacks) : mouse_(std::make_unique<MouseCallbacks>(std::move(callbacks))) {}

TapHandler::TapHandler(KeyboardCallbacks callbacks)
    : keyboard_(std::make_unique<KeyboardCallbacks>(std::move(callbacks))) {}

CGEventMask TapHandler::mask() const {
    if (keyboard_) {
        return bit(kCGEventKeyDown) | bit(kCGEventKeyUp) | bit(kCGEventFlagsChanged);
    }
    return bit(kCGEventMouseMoved) | bit(kCGEventLeftMouseDragged) | bit(kCGEventRightMouseDragged) |
           bit(kCGEventOtherMouseDragged) | bit(kCGEventLeftMouseDown) | bit(kCGEventLeftMouseUp) |
           bit(kCGEventRightMouseDown) | bit(kCGEventRightMouseUp) | bit(kCGEventOtherMouseDown) |
           bit(kCGEventOtherMouseUp) | bit(kCGEventScrollWheel);
}

void TapHandler::handle(CGEventType type, CGEventRef event) {
    // The system turns off a tap whose callback took too long, or on the
    // user's request; a listener never stops on its own, so it goes back on.
    if (type == kCGEventTapDisabledByTimeout || type == kCGEventTapDisabledByUserInput) {
        spdlog::warn("The input event tap was disabled by {}; enabling it again",
                     type == kCGEventTapDisabledByTimeout ? "a timeout" : "user input");
        if (port_ != nullptr) {
            CGEventTapEnable(port_, true);
        }
        return;
    }
    if (mouse_) {
        handle_mouse(type, event);
    } else {
        handle_key(type, event);
    }
}

void TapHandler::handle_mouse(CGEventType type, CGEventRef event) {
    // Points, as the synthesiser and the screen size count them.
    const CGPoint at = CGEventGetLocation(event);
    switch (type) {
    case kCGEventMouseMoved:
    case kCGEventLeftMouseDragged:
    case kCGEventRightMouseDragged:
    case kCGEventOtherMouseDragged:
        if (mouse_->on_move) {
            mouse_->on_move(at.x, at.y);
        }
        return;
    case kCGEventLeftMouseDown:
    case kCGEventLeftMouseUp:
    case kCGEventRightMouseDown:
    case kCGEventRightMouseUp:
    case kCGEventOtherMouseDown:
    case kCGEventOtherMouseUp: {
        ListenerButton button = ListenerButton::Left;
        if (type == kCGEventRightMouseDown || type == kCGEventRightMouseUp) {
            button = ListenerButton::Right;
        } else if (type == kCGEventOtherMouseDown || type == kCGEventOtherMouseUp) {
            button = CGEventGetIntegerValueField(event, kCGMouseEventButtonNumber) == kCGMouseButtonCenter
                         ? ListenerButton::Middle
                         : ListenerButton::Other;
        }
        const bool pressed =
            type == kCGEventLeftMouseDown || type == kCGEventRightMouseDown || type == kCGEventOtherMouseDown;
        if (mouse_->on_click) {
            mouse_->on_click(at.x, at.y, button, pressed);
        }
        return;
    }
    case kCGEventScrollWheel: {
        // Lines; positive is up (and left). A trackpad's smallest movements
        // carry no whole line and are no wheel step.
        const auto dy = static_cast<int>(CGEventGetIntegerValueField(event, kCGScrollWheelEventDeltaAxis1));
        const auto dx = static_cast<int>(CGEventGetIntegerValueField(event, kCGScrollWheelEventDeltaAxis2));
        if ((dx != 0 || dy != 0) && mouse_->on_scroll) {
            mouse_->on_scroll(at.x, at.y, -dx, dy);
        }
        return;
    }
    default:
        return;
    }
}

ListenerKey TapHandler::key_of(CGEventRef event, std::uint16_t code) const {
    ListenerKey key;
    key.code = code;
    if (const std::optional<std::string_view> name = keys::name_for_mac_key(code)) {
        key.special_name = std::string(*name);
        return key;
    }
    // The character the current layout gives the key. With Control or
    // Command held the event may carry a control character or none; a fresh
    // event for the same key with Shift and Caps Lock alone asks the layout.
    std::u16string text = event_text(event);
    if (text.empty() || is_control(text.front())) {
        const Event plain = checked(CGEventCreateKeyboardEvent(nullptr, code, true), "keyboard");
        CGEventSetFlags(plain.get(), CGEventGetFlags(event) & (kCGEventFlagMaskShift | kCGEventFlagMaskAlphaShift));
        text = event_text(plain.get());
    }
    if (!text.empty() && !is_control(text.front())) {
        key.character = from_utf16(text);
    }
    return key;
}

void TapHandler::handle_key(CGEventType type, CGEventRef event) {
    const auto code = static_cast<std::uint16_t>(CGEventGetIntegerValueField(event, kCGKeyboardEventKeycode));
    const ListenerKey key = key_of(event, code);
    if (type == kCGEventKeyDown) {
        if (keyboard_->on_press) {
            keyboard_->on_press(key);
        }
        return;
    }
    if (type == kCGEventKeyUp) {
        if (keyboard_->on_release) {
            keyboard_->on_release(key);
        }
        return;
    }
    if (type != kCGEventFlagsChanged) {
        return;
    }
    // A modifier changed. Caps Lock reports each press once, as a lock.
    if (key.special_name == "caps_lock") {
        if (keyboard_->on_press) {
            keyboard_->on_press(key);
        }
        if (keyboard_->on_release) {
            keyboard_->on_release(key);
        }
        return;
    }
    const CGEventFlags flag = modifier_flag(code);
    if (flag == 0) {
        return; // Fn and others without a name
    }
    // Down when its flag is set and it was not down yet; while the other side
    // still holds the flag, a second change of the same key is its release.
    const bool pressed = (CGEventGetFlags(event) & flag) != 0 && held_modifiers_.count(code) == 0;
    if (pressed) {
        held_modifiers_.insert(code);
        if (keyboard_->on_press) {
            keyboard_->on_press(key);
        }
    } else {
        held_modifiers_.erase(code);
        if (keyboard_->on_release) {
            keyboard_->on_release(key);
        }
    }
}

// One tap and its thread. The thread owns the tap, its run loop source and
// handler; `stopping_` is shared, and `loop_` is written by the thread before
// the constructor returns and only read afterwards.
class QuartzListener::Tap {
public:
    explicit Tap(std::unique_ptr<TapHandler> handler) : handler_(std::move(handler)) {
        std::future<void> started = ready_.get_future();
        thread_ = std::thread([this] { run(ready_); });
        try {
            started.get();
        } catch (...) {
            thread_.join();
            throw;
        }
    }

    ~Tap() {
        stopping_ = true;
        CFRunLoopStop(loop_);
        thread_.join();
    }

private:
    static CGEventRef callback(CGEventTapProxy, CGEventType type, CGEventRef event, void* user) noexcept {
        auto* tap = static_cast<Tap*>(user);
        catch_all("listen to input", [&] { tap->handler_->handle(type, event); });
        return event;
    }

    void run(std::promise<void>& ready) {
        CFMachPortRef port = CGEventTapCreate(kCGSessionEventTap, kCGHeadInsertEventTap, kCGEventTapOptionListenOnly,
                                              handler_->mask(), &Tap::callback, this);
        if (port == nullptr) {
            ready.set_exception(std::make_exception_ptr(Error(kNoInputMonitoring)));
            return;
        }
        CFRunLoopSourceRef source = CFMachPortCreateRunLoopSource(nullptr, port, 0);
        if (source == nullptr) {
            CFMachPortInvalidate(port);
            CFRelease(port);
            ready.set_exception(std::make_exception_ptr(Error("Cannot add the input event tap to a run loop")));
            return;
        }
        handler_->set_port(port);
        loop_ = CFRunLoopGetCurrent();
        CFRunLoopAddSource(loop_, source, kCFRunLoopDefaultMode);
        CGEventTapEnable(port, true);
        ready.set_value();
        // A stop that comes before the loop runs is missed by CFRunLoopStop;
        // the flag catches it within a second.
        while (!stopping_) {
            CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1.0, false);
        }
        CGEventTapEnable(port, false);
        CFMachPortInvalidate(port);
        CFRelease(source);
        CFRelease(port);
    }

    std::unique_ptr<TapHandler> handler_;
    // Kept until the thread has ended: set_value may still be returning when
    // the constructor goes on.
    std::promise<void> ready_;
    std::atomic<bool> stopping_{false};
    CFRunLoopRef loop_ = nullptr;
    std::thread thread_;
};

QuartzListener::QuartzListener() = default;
QuartzListener::~QuartzListener() = default;

void QuartzListener::start(std::unique_ptr<TapHandler> handler) {
    taps_.push_back(std::make_unique<Tap>(std::move(handler)));
}

void QuartzListener::start_mouse(MouseCallbacks callbacks) {
    start(std::make_unique<TapHandler>(std::move(callbacks)));
}

void QuartzListener::start_keyboard(KeyboardCallbacks callbacks) {
    start(std::make_unique<TapHandler>(std::move(callbacks)));
}

} // namespace reprisa::mac
