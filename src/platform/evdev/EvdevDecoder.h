#pragma once

#include "input/InputListener.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace reprisa::evdev {

struct AxisRange {
    int minimum = 0;
    int maximum = 0;
    bool operator==(const AxisRange& other) const = default;
};

// What an input device says of itself, as plain data: its name, the event
// codes it can send as (type, code) pairs, its properties (INPUT_PROP_) and the
// ranges of its absolute axes.
struct DeviceTraits {
    std::string name;
    std::set<std::pair<unsigned, unsigned>> codes;
    std::set<unsigned> properties;
    std::map<unsigned, AxisRange> ranges;

    bool has(unsigned type, unsigned code) const { return codes.count({type, code}) != 0; }
};

// What a listener takes from a device. A touchpad's absolute axes give the
// finger's place on the pad, so they move the pointer by their changes, as
// relative motion does; other absolute devices (tablets, touch screens,
// virtual pointers) point at the desktop directly.
struct DeviceUse {
    bool keys = false;
    bool pointer = false;
    bool touchpad = false;
    bool operator==(const DeviceUse& other) const = default;
};

// Keyboards, mice, touchpads and other pointers are used; joysticks, sensors
// and the device named `own_device` (the one playback writes to) are not.
DeviceUse classify(const DeviceTraits& traits, const std::string& own_device);

// Turns the events of a listener's devices into its callbacks: keys named
// from the key vocabulary, else by the character they give on the layout;
// buttons and wheel steps; one move per frame, at the position followed over
// all devices within the desktop. Owned and used by one listener thread.
//
// A device is believed only within bounds: its absolute values within their
// declared ranges, a wheel turn to kMaxWheelSteps steps, its buttons and wheel
// steps together to kActionBurst at once and kActionsPerSecond after, and
// each key's presses and repeats to kKeyBurst and kKeysPerSecond, so that a
// device gone wild can neither flood a recording nor crowd out a stop key.
// What is left out is logged once per device; a release whose press was left
// out is left out with it.
class EvdevDecoder {
public:
    static constexpr std::int64_t kMaxWheelSteps = 32;
    static constexpr double kActionBurst = 120;
    static constexpr double kActionsPerSecond = 600;
    static constexpr double kKeyBurst = 20;
    static constexpr double kKeysPerSecond = 100;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // `layout` as XKB names it (empty: XKB_DEFAULT_LAYOUT, else "us"), or
    // the compositor's keymap as text, which wins when given; it is read at
    // the first key that is not a special key. The pointer starts at the
    // desktop's centre.
    EvdevDecoder(int width, int height, std::string layout, std::string keymap_text = {});
    ~EvdevDecoder();
    EvdevDecoder(const EvdevDecoder&) = delete;
    EvdevDecoder& operator=(const EvdevDecoder&) = delete;

    void set_mouse(MouseCallbacks callbacks) { mouse_ = std::move(callbacks); }
    // Autorepeat comes as further presses unless `repeats` is false.
    void set_keyboard(KeyboardCallbacks callbacks, bool repeats = true);

    // Reads the layout now rather than at the first character key: compiling
    // a keymap takes long enough (tens of milliseconds, far more on a slow
    // machine) that the key's event would reach the recorder after later
    // motion from the mouse's thread, with the wrong delays.
    void prepare_layout();

    void add_device(int id, const DeviceTraits& traits, const DeviceUse& use);
    // Forgets a device that went away: its keys still down are released.
    void remove_device(int id);
    void event(int id, unsigned type, unsigned code, int value);

    // Where relative motion is followed from, within the desktop.
    void set_position(double x, double y) { place(x, y); }
    // Where the budget of buttons and wheel steps takes the time from.
    void set_clock(Clock clock) { clock_ = std::move(clock); }
    std::pair<double, double> position() const { return {x_, y_}; }

private:
    struct Device;
    class Keymap;

    void key(unsigned code, int value);
    ListenerKey name_key(unsigned code);
    void end_frame(Device& device);
    struct Budget;
    bool take(Device& device, Budget& budget, double burst, double per_second);
    void place(double x, double y);

    int width_;
    int height_;
    std::string layout_;
    std::string keymap_text_;
    double x_;
    double y_;
    MouseCallbacks mouse_;
    KeyboardCallbacks keyboard_;
    bool repeats_ = true;
    Clock clock_ = [] { return std::chrono::steady_clock::now(); };
    std::map<int, Device> devices_;
    std::unique_ptr<Keymap> keymap_; // made at the first key that needs the layout
    // Keys down over all keyboards: how many devices hold each, and what its
    // press was named, so that its release carries the same name.
    std::map<unsigned, std::pair<int, ListenerKey>> held_;
};

} // namespace reprisa::evdev
