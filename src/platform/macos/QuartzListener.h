#pragma once

#include "input/InputListener.h"
#include "platform/macos/Quartz.h"

#include <memory>
#include <set>
#include <vector>

namespace reprisa::mac {

// What a listen-only event tap makes of the events it sees: moves, clicks and
// scrolls for a mouse listener, presses and releases for a keyboard listener.
// Lives on the tap's thread, which alone calls handle().
class TapHandler {
public:
    explicit TapHandler(MouseCallbacks callbacks);
    explicit TapHandler(KeyboardCallbacks callbacks);

    // The event types the tap asks for.
    CGEventMask mask() const;
    // The tap to enable again when the system disables it.
    void set_port(CFMachPortRef port) { port_ = port; }
    void handle(CGEventType type, CGEventRef event);

private:
    void handle_mouse(CGEventType type, CGEventRef event);
    void handle_key(CGEventType type, CGEventRef event);
    ListenerKey key_of(CGEventRef event, std::uint16_t code) const;

    std::unique_ptr<MouseCallbacks> mouse_;
    std::unique_ptr<KeyboardCallbacks> keyboard_;
    CFMachPortRef port_ = nullptr;
    // Modifier keys seen down: one flag stands for both sides of a modifier.
    std::set<std::uint16_t> held_modifiers_;
};

// The global input listener on macOS: each started listener is a listen-only
// event tap on a thread of its own with its own run loop. Created and
// destroyed on one thread; the callbacks run on the tap threads.
class QuartzListener : public InputListener {
public:
    QuartzListener();
    ~QuartzListener() override;

    // Both return once the tap is in place; they throw reprisa::Error when the
    // system refuses it (no Input Monitoring right).
    void start_mouse(MouseCallbacks callbacks) override;
    void start_keyboard(KeyboardCallbacks callbacks) override;

    class Tap;

private:
    void start(std::unique_ptr<TapHandler> handler);

    std::vector<std::unique_ptr<Tap>> taps_;
};

// The ERROR texts for a missing right, each naming the pane that grants it.
extern const char* const kNoAccessibility;
extern const char* const kNoInputMonitoring;

} // namespace reprisa::mac
