#include "platform/evdev/EvdevDecoder.h"

#include "input/KeyVocabulary.h"
#include "Util/Log.h"

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <variant>
#include <vector>

namespace reprisa::evdev {
namespace {

// XKB numbers keys as evdev codes plus 8.
constexpr unsigned kEvdevOffset = 8;
// Buttons and wheel turns held for one frame; a device that sends more before
// its report has the frame ended there.
constexpr std::size_t kMaxActionsPerFrame = 64;

// Codes from BTN_MISC up to KEY_OK are buttons (mouse, joystick, digitiser);
// the rest of EV_KEY are keys.
bool is_key(unsigned code) {
    return code < BTN_MISC || code >= KEY_OK;
}

bool has_keyboard_key(const DeviceTraits& traits) {
    for (const auto& [type, code] : traits.codes) {
        if (type == EV_KEY && code != KEY_RESERVED && is_key(code)) {
            return true;
        }
    }
    return false;
}

std::optional<ListenerButton> button_of(unsigned code) {
    switch (code) {
    case BTN_LEFT:
        return ListenerButton::Left;
    case BTN_RIGHT:
        return ListenerButton::Right;
    case BTN_MIDDLE:
        return ListenerButton::Middle;
    case BTN_SIDE:
    case BTN_EXTRA:
    case BTN_FORWARD:
    case BTN_BACK:
    case BTN_TASK:
        return ListenerButton::Other;
    default:
        return std::nullopt;
    }
}

// Where `value` lies on `range`, its ends counting for values beyond them, in
// 64 bits: a range may span every int.
std::int64_t offset_on(int value, const AxisRange& range) {
    const std::int64_t span = std::int64_t(range.maximum) - range.minimum;
    return std::clamp<std::int64_t>(std::int64_t(value) - range.minimum, 0, span);
}

double span_of(const AxisRange& range) {
    return double(std::int64_t(range.maximum) - range.minimum);
}

} // namespace

DeviceUse classify(const DeviceTraits& traits, const std::string& own_device) {
    DeviceUse use;
    if (traits.name == own_device || traits.properties.count(INPUT_PROP_ACCELEROMETER) != 0) {
        return use;
    }
    const bool joystick = traits.has(EV_KEY, BTN_JOYSTICK) || traits.has(EV_KEY, BTN_GAMEPAD);
    const bool relative = traits.has(EV_REL, REL_X) && traits.has(EV_REL, REL_Y);
    const bool absolute = traits.has(EV_ABS, ABS_X) && traits.has(EV_ABS, ABS_Y) && traits.ranges.count(ABS_X) != 0 &&
                          traits.ranges.count(ABS_Y) != 0;
    const bool wheel = traits.has(EV_REL, REL_WHEEL) || traits.has(EV_REL, REL_HWHEEL);
    use.keys = has_keyboard_key(traits);
    use.pointer = !joystick && (relative || absolute || wheel);
    use.touchpad = use.pointer && absolute && !relative && traits.has(EV_KEY, BTN_TOOL_FINGER) &&
                   traits.properties.count(INPUT_PROP_DIRECT) == 0;
    return use;
}

// A button or wheel step waits for the end of its frame, so that it comes
// after the frame's motion, at the new position.
struct Click {
    ListenerButton button;
    bool pressed;
};
struct Scroll {
    int dx;
    int dy;
};

struct EvdevDecoder::Budget {
    std::optional<double> left; // full at first
    std::chrono::steady_clock::time_point at;
};

struct EvdevDecoder::Device {
    std::string name;
    DeviceUse use;
    std::optional<AxisRange> range_x;
    std::optional<AxisRange> range_y;
    double dx = 0; // relative motion of the frame so far
    double dy = 0;
    std::optional<int> abs_x; // absolute values of the frame so far
    std::optional<int> abs_y;
    bool touching = false;
    bool touch_began = false;  // the frame that puts a finger down moves nothing
    std::optional<int> last_x; // a touchpad's values at its last frame
    std::optional<int> last_y;
    std::vector<std::variant<Click, Scroll>> actions;
    std::set<unsigned> keys_down;
    // What may still come, and the buttons and keys whose press was left out.
    Budget actions_budget;
    std::map<unsigned, Budget> key_budgets;
    std::set<ListenerButton> buttons_left_out;
    std::set<unsigned> keys_left_out;
    bool told_wheel = false;
    bool told_budget = false;
};

// The layout's keymap with the state of its Shift and level-three keys only:
// Caps Lock is left out, since it is recorded as a key of its own.
class EvdevDecoder::Keymap {
public:
    Keymap(const std::string& layout, const std::string& keymap_text) {
        context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        if (context_ != nullptr && !keymap_text.empty()) {
            keymap_ = xkb_keymap_new_from_string(context_, keymap_text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                 XKB_KEYMAP_COMPILE_NO_FLAGS);
            state_ = keymap_ != nullptr ? xkb_state_new(keymap_) : nullptr;
            if (state_ == nullptr) {
                spdlog::warn("Cannot build the compositor's keymap with xkbcommon: character keys are not named");
            }
            return;
        }
        std::string name = layout;
        if (name.empty()) {
            const char* from_environment = std::getenv("XKB_DEFAULT_LAYOUT");
            name = from_environment != nullptr && *from_environment != '\0' ? from_environment : "us";
        }
        std::string variant;
        if (const auto open = name.find('('); open != std::string::npos && name.back() == ')') {
            variant = name.substr(open + 1, name.size() - open - 2);
            name = name.substr(0, open);
        }
        const xkb_rule_names names{"evdev", "pc105", name.c_str(), variant.c_str(), ""};
        keymap_ =
            context_ != nullptr ? xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
        state_ = keymap_ != nullptr ? xkb_state_new(keymap_) : nullptr;
        if (state_ == nullptr) {
            spdlog::warn("Cannot build the keyboard layout '{}' with xkbcommon: character keys are not named", layout);
        }
    }
    ~Keymap() {
        xkb_state_unref(state_);
        xkb_keymap_unref(keymap_);
        xkb_context_unref(context_);
    }
    Keymap(const Keymap&) = delete;
    Keymap& operator=(const Keymap&) = delete;

    // The keysym the key gives at the level the modifiers held so far select.
    xkb_keysym_t keysym(unsigned code) const {
        return state_ != nullptr ? xkb_state_key_get_one_sym(state_, code + kEvdevOffset) : XKB_KEY_NoSymbol;
    }

    // Follows the keys that choose a level.
    void update(unsigned code, bool pressed) {
        if (state_ == nullptr) {
            return;
        }
        const xkb_keysym_t* syms = nullptr;
        if (xkb_keymap_key_get_syms_by_level(keymap_, code + kEvdevOffset, 0, 0, &syms) != 1) {
            return;
        }
        switch (syms[0]) {
        case XKB_KEY_Shift_L:
        case XKB_KEY_Shift_R:
        case XKB_KEY_ISO_Level3_Shift:
        case XKB_KEY_Mode_switch:
            xkb_state_update_key(state_, code + kEvdevOffset, pressed ? XKB_KEY_DOWN : XKB_KEY_UP);
            break;
        default:
            break;
        }
    }

private:
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
};

EvdevDecoder::EvdevDecoder(int width, int height, std::string layout, std::string keymap_text)
    : width_(width), height_(height), layout_(std::move(layout)), keymap_text_(std::move(keymap_text)), x_(width / 2),
      y_(height / 2) {}

EvdevDecoder::~EvdevDecoder() = default;

void EvdevDecoder::set_keyboard(KeyboardCallbacks callbacks, bool repeats) {
    keyboard_ = std::move(callbacks);
    repeats_ = repeats;
}

void EvdevDecoder::add_device(int id, const DeviceTraits& traits, const DeviceUse& use) {
    Device device;
    device.name = traits.name;
    device.use = use;
    if (const auto x = traits.ranges.find(ABS_X); x != traits.ranges.end() && x->second.maximum > x->second.minimum) {
        device.range_x = x->second;
    }
    if (const auto y = traits.ranges.find(ABS_Y); y != traits.ranges.end() && y->second.maximum > y->second.minimum) {
        device.range_y = y->second;
    }
    devices_.insert_or_assign(id, std::move(device));
}

void EvdevDecoder::remove_device(int id) {
    const auto found = devices_.find(id);
    if (found == devices_.end()) {
        return;
    }
    const std::set<unsigned> keys = found->second.keys_down;
    devices_.erase(found);
    for (unsigned code : keys) {
        const auto held = held_.find(code);
        if (held != held_.end() && --held->second.first == 0) {
            const ListenerKey released = held->second.second;
            held_.erase(held);
            if (keymap_) {
                keymap_->update(code, false);
            }
            if (keyboard_.on_release) {
                keyboard_.on_release(released);
            }
        }
    }
}

void EvdevDecoder::event(int id, unsigned type, unsigned code, int value) {
    const auto found = devices_.find(id);
    if (found == devices_.end()) {
        return;
    }
    Device& device = found->second;
    if (device.actions.size() >= kMaxActionsPerFrame) {
        end_frame(device);
    }
    switch (type) {
    case EV_KEY:
        // A key is up (0), down (1) or repeated (2); the kernel passes any
        // other value that changes its state, which is a press.
        if (value != 0 && value != 2) {
            value = 1;
        }
        if (is_key(code)) {
            if (device.use.keys && keyboard_.on_press) {
                if (value == 0) {
                    if (device.keys_left_out.erase(code) != 0) {
                        break;
                    }
                    device.keys_down.erase(code);
                } else if (value == 1 && device.keys_down.count(code) != 0) {
                    // Already heard as down, from the state the device was found in.
                    break;
                } else if (!take(device, device.key_budgets[code], kKeyBurst, kKeysPerSecond)) {
                    if (value == 1) {
                        device.keys_left_out.insert(code);
                    }
                    break;
                } else if (value == 1) {
                    device.keys_down.insert(code);
                }
                key(code, value);
            }
        } else if (code == BTN_TOUCH) {
            device.touching = value != 0;
            device.touch_began = device.touching;
            // A touch on a screen or tablet is a left click there.
            if (!device.use.touchpad && value != 2) {
                device.actions.push_back(Click{ListenerButton::Left, value != 0});
            }
        } else if (const auto button = button_of(code); button && value != 2) {
            device.actions.push_back(Click{*button, value != 0});
        }
        break;
    case EV_REL:
        if (code == REL_X) {
            device.dx += value;
        } else if (code == REL_Y) {
            device.dy += value;
        } else if ((code == REL_WHEEL || code == REL_HWHEEL) && device.use.pointer) {
            const auto steps = static_cast<int>(std::clamp<std::int64_t>(value, -kMaxWheelSteps, kMaxWheelSteps));
            if (steps != value && !device.told_wheel) {
                device.told_wheel = true;
                spdlog::warn("Input device '{}' sent a wheel turn of {} steps; it counts as {}, and further turns "
                             "past {} steps are cut alike",
                             device.name, value, steps, kMaxWheelSteps);
            }
            device.actions.push_back(code == REL_WHEEL ? Scroll{0, steps} : Scroll{steps, 0});
        }
        // The high-resolution wheel axes come beside the steps above.
        break;
    case EV_ABS:
        if (code == ABS_X) {
            device.abs_x = value;
        } else if (code == ABS_Y) {
            device.abs_y = value;
        }
        break;
    case EV_SYN:
        if (code == SYN_REPORT) {
            end_frame(device);
        }
        break;
    default:
        break;
    }
}

void EvdevDecoder::key(unsigned code, int value) {
    if (value == 2 && !repeats_) {
        return;
    }
    auto held = held_.find(code);
    if (value == 0) {
        // Another keyboard may still hold the same key.
        if (held == held_.end() || --held->second.first > 0) {
            return;
        }
        const ListenerKey released = held->second.second;
        held_.erase(held);
        if (keymap_) {
            keymap_->update(code, false);
        }
        keyboard_.on_release(released);
        return;
    }
    if (value == 1 && held != held_.end()) {
        ++held->second.first;
        return;
    }
    ListenerKey pressed = held != held_.end() ? held->second.second : name_key(code);
    if (held == held_.end()) {
        held_.emplace(code, std::make_pair(1, pressed));
        if (keymap_) {
            keymap_->update(code, true);
        }
    }
    keyboard_.on_press(pressed);
}

void EvdevDecoder::prepare_layout() {
    if (!keymap_) {
        keymap_ = std::make_unique<Keymap>(layout_, keymap_text_);
    }
}

ListenerKey EvdevDecoder::name_key(unsigned code) {
    ListenerKey key;
    if (const auto special = keys::name_for_evdev_key(code)) {
        key.special_name = std::string(*special);
        if (const auto keysym = keys::keysym_for_name(*special)) {
            key.code = static_cast<long long>(*keysym);
        }
        return key;
    }
    if (!keymap_) {
        keymap_ = std::make_unique<Keymap>(layout_, keymap_text_);
        // Modifiers already down count from here on.
        for (const auto& [held, entry] : held_) {
            keymap_->update(held, true);
        }
    }
    const xkb_keysym_t keysym = keymap_ ? keymap_->keysym(code) : XKB_KEY_NoSymbol;
    if (keysym == XKB_KEY_NoSymbol) {
        return key;
    }
    key.code = static_cast<long long>(keysym);
    if (const auto special = keys::name_for_keysym(keysym)) {
        key.special_name = std::string(*special);
        return key;
    }
    char text[8] = {};
    const int size = xkb_keysym_to_utf8(keysym, text, sizeof text);
    const auto first = static_cast<unsigned char>(text[0]);
    if (size > 1 && first >= 0x20 && first != 0x7f) {
        key.character = std::string(text);
    }
    return key;
}

void EvdevDecoder::end_frame(Device& device) {
    const double before_x = x_;
    const double before_y = y_;
    if (device.use.touchpad) {
        // The pad's width stands for the desktop's: a stroke across it
        // crosses the desktop.
        if (device.touching && !device.touch_began && device.range_x && device.range_y) {
            const AxisRange rx = *device.range_x;
            const AxisRange ry = *device.range_y;
            if (device.abs_x && device.last_x) {
                device.dx +=
                    double(offset_on(*device.abs_x, rx) - offset_on(*device.last_x, rx)) * width_ / span_of(rx);
            }
            if (device.abs_y && device.last_y) {
                device.dy +=
                    double(offset_on(*device.abs_y, ry) - offset_on(*device.last_y, ry)) * height_ / span_of(ry);
            }
        }
        device.touch_began = false;
        device.last_x = device.abs_x ? device.abs_x : device.last_x;
        device.last_y = device.abs_y ? device.abs_y : device.last_y;
    } else if (device.use.pointer) {
        // The range's ends are the desktop's first and last pixels.
        if (device.abs_x && device.range_x) {
            x_ =
                std::round(double(offset_on(*device.abs_x, *device.range_x)) * (width_ - 1) / span_of(*device.range_x));
        }
        if (device.abs_y && device.range_y) {
            y_ = std::round(double(offset_on(*device.abs_y, *device.range_y)) * (height_ - 1) /
                            span_of(*device.range_y));
        }
    }
    device.abs_x.reset();
    device.abs_y.reset();
    place(x_ + device.dx, y_ + device.dy);
    device.dx = 0;
    device.dy = 0;
    if (!device.use.pointer) {
        device.actions.clear();
        return;
    }
    if ((x_ != before_x || y_ != before_y) && mouse_.on_move) {
        mouse_.on_move(x_, y_);
    }
    std::vector<std::variant<Click, Scroll>> actions;
    actions.swap(device.actions);
    for (const auto& action : actions) {
        if (const auto* click = std::get_if<Click>(&action)) {
            // A release follows its press: kept with it, or left out with it.
            if (click->pressed ? !take(device, device.actions_budget, kActionBurst, kActionsPerSecond)
                               : device.buttons_left_out.count(click->button) != 0) {
                if (click->pressed) {
                    device.buttons_left_out.insert(click->button);
                } else {
                    device.buttons_left_out.erase(click->button);
                }
            } else if (mouse_.on_click) {
                if (click->pressed) {
                    device.buttons_left_out.erase(click->button);
                }
                mouse_.on_click(x_, y_, click->button, click->pressed);
            }
        } else {
            // One call per wheel step, as a step is one scroll everywhere else.
            const Scroll& scroll = std::get<Scroll>(action);
            const int steps = std::max(std::abs(scroll.dx), std::abs(scroll.dy));
            for (int i = 0; i < steps && take(device, device.actions_budget, kActionBurst, kActionsPerSecond); ++i) {
                if (mouse_.on_scroll) {
                    mouse_.on_scroll(x_, y_, (scroll.dx > 0) - (scroll.dx < 0), (scroll.dy > 0) - (scroll.dy < 0));
                }
            }
        }
    }
}

bool EvdevDecoder::take(Device& device, Budget& budget, double burst, double per_second) {
    const auto now = clock_();
    const double seconds = budget.left ? std::max(0.0, std::chrono::duration<double>(now - budget.at).count()) : 0.0;
    double left = std::min(burst, budget.left.value_or(burst) + seconds * per_second);
    budget.at = now;
    const bool taken = left >= 1;
    budget.left = taken ? left - 1 : left;
    if (!taken && !device.told_budget) {
        device.told_budget = true;
        spdlog::warn("Input device '{}' sends keys, buttons or wheel steps faster than a hand can; what comes "
                     "faster is left out",
                     device.name);
    }
    return taken;
}

void EvdevDecoder::place(double x, double y) {
    x_ = std::clamp(x, 0.0, std::max(0.0, double(width_ - 1)));
    y_ = std::clamp(y, 0.0, std::max(0.0, double(height_ - 1)));
}

} // namespace reprisa::evdev
