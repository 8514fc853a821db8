#pragma once

#include "platform/macos/Quartz.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace reprisa::mac::fake {

// One event as it was posted: its type and what the layer set on it.
struct Posted {
    CGEventTapLocation tap = kCGHIDEventTap;
    CGEventType type = kCGEventNull;
    CGPoint at{0, 0};
    CGMouseButton button = kCGMouseButtonLeft;
    std::int64_t click_state = 0;
    CGEventFlags flags = 0;
    CGKeyCode key = 0;
    std::u16string text;
    std::int32_t lines = 0; // wheel: lines, positive up
};

std::ostream& operator<<(std::ostream& out, const Posted& posted);

// One tap as the layer asked for it.
struct TapRecord {
    CGEventTapLocation location = kCGHIDEventTap;
    CGEventTapOptions options = kCGEventTapOptionDefault;
    CGEventMask mask = 0;
    bool enabled = false;
    int enables = 0; // calls that turned it on
};

// Stands in for Quartz and CoreFoundation in tests: a main display, a cursor,
// the two rights, a keyboard layout and the double-click setting; it lists
// every posted event and plays the system for event taps, calling their
// callbacks on the threads that run their run loops. One per process.
class FakeQuartz {
public:
    static FakeQuartz& get();

    // Back to a 1440 by 900 point display, both rights given, no events.
    void reset();

    // Everything below is guarded by `mutex`.
    std::mutex mutex;
    CGRect display{{0, 0}, {1440, 900}};
    CGPoint cursor{0, 0};
    bool accessibility = true;
    bool listen_access = true;
    double double_click_seconds = 0.5;
    // What each key types without modifiers; Shift or Caps Lock give the upper case.
    std::map<CGKeyCode, std::u16string> layout{{0x00, u"a"}, {0x12, u"1"}};
    std::vector<Posted> posted;
    std::vector<TapRecord> taps;
    // What CGDisplayCreateImage gives: the main display's pixels (none: it
    // gives null), laid out as `screen_info` says, `screen_stride` bytes a row.
    bool screen_access = true;
    int screen_width = 0;
    int screen_height = 0;
    std::size_t screen_stride = 0;
    CGBitmapInfo screen_info = CGBitmapInfo(kCGBitmapByteOrder32Little) | kCGImageAlphaPremultipliedFirst;
    std::vector<std::uint8_t> screen;
    int images_alive = 0; // made and not yet released

    // Hands an event (taken over) to every enabled tap that asks for its type,
    // on the tap's own thread, and returns once the callbacks have run.
    void deliver(CGEventType type, CGEventRef event);
    // As the system does when a callback keeps it waiting: turns every tap
    // off and tells it so with kCGEventTapDisabledByTimeout.
    void time_out_taps();

    // Called by the fake's functions.
    struct Port;
    std::vector<Port*> ports; // live taps
};

} // namespace reprisa::mac::fake
