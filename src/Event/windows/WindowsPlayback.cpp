#include "Event/windows/WindowsPlayback.h"

#include "script/FractionText.h"
#include "Util/Error.h"
#include "Util/Notation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace reprisa::win32 {
namespace {

constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

struct MouseAction {
    const char* name;
    std::uint32_t flags;
    std::int32_t data;
};

constexpr MouseAction kMouseActions[] = {
    {"mouse left down", MOUSEEVENTF_LEFTDOWN, 0},       {"mouse left up", MOUSEEVENTF_LEFTUP, 0},
    {"mouse right down", MOUSEEVENTF_RIGHTDOWN, 0},     {"mouse right up", MOUSEEVENTF_RIGHTUP, 0},
    {"mouse middle down", MOUSEEVENTF_MIDDLEDOWN, 0},   {"mouse middle up", MOUSEEVENTF_MIDDLEUP, 0},
    {"mouse wheel up", MOUSEEVENTF_WHEEL, WHEEL_DELTA}, {"mouse wheel down", MOUSEEVENTF_WHEEL, -WHEEL_DELTA},
};

// The move an event asks for, worked out before anything is synthesised.
struct Move {
    enum class Kind { None, CursorPos, Absolute } kind = Kind::None;
    std::int32_t x = 0;
    std::int32_t y = 0;
};

const std::string* text_of(const Json& value) {
    return value.is_string() ? &value.get_ref<const std::string&>() : nullptr;
}

std::int32_t pixel_coordinate(const Json& coordinate) {
    const bool fits = coordinate.is_number_unsigned()
                          ? coordinate.get<std::uint64_t>() <= std::uint64_t(kInt32Max)
                          : coordinate.get<std::int64_t>() >= kInt32Min && coordinate.get<std::int64_t>() <= kInt32Max;
    if (!fits) {
        throw Error("Position coordinate " + to_notation(coordinate) + " lies outside the screen's coordinate range");
    }
    return static_cast<std::int32_t>(coordinate.get<std::int64_t>());
}

std::int32_t normalised_or_throw(std::int64_t pixel, int screen_side) {
    const std::int64_t value = normalised_coordinate(pixel, screen_side);
    if (value < kInt32Min || value > kInt32Max) {
        throw Error("Position coordinate " + std::to_string(pixel) + " lies too far off the screen to be reached");
    }
    return static_cast<std::int32_t>(value);
}

// A fraction (from a text, or any number beside a non-integer) goes through
// the pixel that portable playback would choose.
std::int32_t fraction_coordinate(const Json& original, double fraction, int screen_side) {
    const double pixel = fraction_to_pixel(fraction, screen_side);
    if (!std::isfinite(pixel) || pixel < double(kInt32Min) || pixel > double(kInt32Max)) {
        throw Error("Position coordinate " + to_notation(original) + " lies outside the screen's coordinate range");
    }
    return normalised_or_throw(static_cast<std::int64_t>(pixel), screen_side);
}

Move choose_move(const Json& position, const WindowsScreen& screen) {
    if (!position.is_array() || position.size() != 2) {
        throw Error("A mouse position must be a list of two coordinates, not " + to_notation(position));
    }
    const Json& x = position[0];
    const Json& y = position[1];
    const bool x_integer = x.is_number_integer();
    const bool y_integer = y.is_number_integer();
    if (x_integer && y_integer) {
        if (x.get<std::int64_t>() == -1 && y.get<std::int64_t>() == -1 && !x.is_number_unsigned() &&
            !y.is_number_unsigned()) {
            return {};
        }
        const std::int32_t px = pixel_coordinate(x);
        const std::int32_t py = pixel_coordinate(y);
        if (screen.numofmonitors > 1) {
            return {Move::Kind::CursorPos, px, py};
        }
        return {Move::Kind::Absolute, normalised_or_throw(px, screen.width), normalised_or_throw(py, screen.height)};
    }
    double fx = 0;
    double fy = 0;
    if (!x_integer && !y_integer) {
        const std::string* x_text = text_of(x);
        const std::string* y_text = text_of(y);
        const auto x_fraction = x_text ? parse_fraction_text(*x_text) : std::nullopt;
        if (!x_fraction) {
            throw Error("Invalid position coordinate " + to_notation(x) +
                        ": expected a fraction text such as '0.5%' or an integer");
        }
        const auto y_fraction = y_text ? parse_fraction_text(*y_text) : std::nullopt;
        if (!y_fraction) {
            throw Error("Invalid position coordinate " + to_notation(y) +
                        ": expected a fraction text such as '0.5%' or an integer");
        }
        fx = *x_fraction;
        fy = *y_fraction;
    } else {
        // One integer beside a non-integer number: both count as fractions.
        const Json& other = x_integer ? y : x;
        if (!other.is_number_float()) {
            throw Error("Invalid position coordinate " + to_notation(other) + " beside an integer");
        }
        fx = x.get<double>();
        fy = y.get<double>();
    }
    return {Move::Kind::Absolute, fraction_coordinate(x, fx, screen.width), fraction_coordinate(y, fy, screen.height)};
}

std::string play_mouse(const Json& action_type, const Json& position, const WindowsScreen& screen, Win32Input& input,
                       HeldInput& held) {
    const Move move = choose_move(position, screen);
    if (move.kind == Move::Kind::CursorPos) {
        input.SetCursorPos(move.x, move.y);
    } else if (move.kind == Move::Kind::Absolute) {
        input.mouse_event(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE, move.x, move.y, 0, 0);
    }
    if (const std::string* name = text_of(action_type)) {
        if (*name == "mouse move") {
            return {};
        }
        for (const MouseAction& entry : kMouseActions) {
            if (*name == entry.name) {
                input.mouse_event(entry.flags, 0, 0, entry.data, 0);
                held.button(entry.flags);
                return {};
            }
        }
    }
    return "Unknown mouse event:" + plain_text(action_type);
}

bool is_set(const Json& flag) {
    if (flag.is_boolean()) {
        return flag.get<bool>();
    }
    if (flag.is_number()) {
        return flag.get<double>() != 0;
    }
    if (flag.is_null()) {
        return false;
    }
    return !flag.empty();
}

void press_key(std::uint8_t vk, std::uint32_t flags, Win32Input& input, HeldInput& held) {
    input.keybd_event(vk, 0, flags, 0);
    held.key(vk, flags);
}

std::string play_key(const Json& action_type, const Json& action, Win32Input& input, HeldInput& held) {
    if (!action.is_array() || action.size() != 3) {
        throw Error("A key action must be a list of key code, key name and extended flag, not " + to_notation(action));
    }
    std::uint32_t flags = is_set(action[2]) ? KEYEVENTF_EXTENDEDKEY : 0;
    const std::string* name = text_of(action_type);
    if (name != nullptr && *name == "key up") {
        flags |= KEYEVENTF_KEYUP;
    } else if (name == nullptr || *name != "key down") {
        return "Unknown keyboard event:" + plain_text(action_type);
    }
    const Json& code = action[0];
    if (code.is_null()) {
        throw Error("The key " + plain_text(action[1]) +
                    " has no key code, which Windows playback needs (was it recorded on another system?)");
    }
    if (!code.is_number_integer() || code.get<std::int64_t>() < 0 || code.get<std::int64_t>() > 255 ||
        (code.is_number_unsigned() && code.get<std::uint64_t>() > 255)) {
        throw Error("A key code must be a virtual-key code from 0 to 255, not " + to_notation(code));
    }
    press_key(static_cast<std::uint8_t>(code.get<int>()), flags, input, held);
    return {};
}

std::string play_extra(const Json& action_type, const Json& action, Win32Input& input, HeldInput& held) {
    const std::string* name = text_of(action_type);
    if (name == nullptr || *name != "input") {
        return "Unknown extra event:" + plain_text(action_type);
    }
    const std::string* text = text_of(action);
    if (text == nullptr) {
        throw Error("An input event's action must be a text, not " + to_notation(action));
    }
    input.set_clipboard_text(*text);
    // Left Ctrl (162) and V (86): the focused application pastes the text.
    // Either key held by the script before is released by the paste too.
    press_key(162, 0, input, held);
    press_key(86, 0, input, held);
    press_key(86, KEYEVENTF_KEYUP, input, held);
    press_key(162, KEYEVENTF_KEYUP, input, held);
    return {};
}

} // namespace

void HeldInput::key(std::uint8_t vk, std::uint32_t flags) {
    if ((flags & KEYEVENTF_KEYUP) != 0) {
        forget(true, vk);
        return;
    }
    // A key pressed again while held (a recorded autorepeat) needs one release.
    const bool already =
        std::any_of(held_.begin(), held_.end(), [&](const Press& press) { return press.is_key && press.code == vk; });
    if (!already) {
        held_.push_back({true, vk, (flags & KEYEVENTF_EXTENDEDKEY) | KEYEVENTF_KEYUP});
    }
}

void HeldInput::button(std::uint32_t flags) {
    constexpr std::uint32_t kDowns = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_RIGHTDOWN | MOUSEEVENTF_MIDDLEDOWN;
    constexpr std::uint32_t kUps = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_RIGHTUP | MOUSEEVENTF_MIDDLEUP;
    if ((flags & kDowns) != 0) {
        // Each button's release flag is the bit above its press flag.
        const std::uint32_t release = (flags & kDowns) << 1;
        const bool already = std::any_of(held_.begin(), held_.end(),
                                         [&](const Press& press) { return !press.is_key && press.code == release; });
        if (!already) {
            held_.push_back({false, release, 0});
        }
    } else if ((flags & kUps) != 0) {
        forget(false, flags & kUps);
    }
}

void HeldInput::forget(bool is_key, std::uint32_t code) {
    std::erase_if(held_, [&](const Press& press) { return press.is_key == is_key && press.code == code; });
}

void HeldInput::release_all(Win32Input& input) {
    paused_.clear();
    // Taken out first: a release that throws must not be tried again.
    std::vector<Press> held;
    held.swap(held_);
    release(std::move(held), input);
}

void HeldInput::release_for_pause(Win32Input& input) {
    paused_.insert(paused_.end(), held_.begin(), held_.end());
    std::vector<Press> held;
    held.swap(held_);
    release(std::move(held), input);
}

void HeldInput::press_again(Win32Input& input) {
    std::vector<Press> paused;
    paused.swap(paused_);
    for (const Press& press : paused) {
        if (press.is_key) {
            const std::uint32_t flags = press.release_flags & ~static_cast<std::uint32_t>(KEYEVENTF_KEYUP);
            press_key(static_cast<std::uint8_t>(press.code), flags, input, *this);
        } else {
            // The press flag is the bit below the release flag.
            const std::uint32_t flags = press.code >> 1;
            input.mouse_event(flags, 0, 0, 0, 0);
            button(flags);
        }
    }
}

void HeldInput::release(std::vector<Press> held, Win32Input& input) {
    for (auto press = held.rbegin(); press != held.rend(); ++press) {
        if (press->is_key) {
            input.keybd_event(static_cast<std::uint8_t>(press->code), 0, press->release_flags, 0);
        } else {
            input.mouse_event(press->code, 0, 0, 0, 0);
        }
    }
}

WindowsScreen load_windows_screen(Win32Input& input) {
    input.SetProcessDPIAware();
    WindowsScreen screen;
    screen.numofmonitors = input.GetSystemMetrics(SM_CMONITORS);
    screen.width = input.GetSystemMetrics(SM_CXSCREEN);
    screen.height = input.GetSystemMetrics(SM_CYSCREEN);
    return screen;
}

std::int64_t normalised_coordinate(std::int64_t pixel, int screen_side) {
    if (screen_side <= 0) {
        throw Error("The screen size is not known, so the cursor cannot be placed");
    }
    // Rounded up, toward positive infinity, whatever the sign; the system
    // takes the scaled value back down to the pixel.
    const std::int64_t scaled = pixel * 65536;
    std::int64_t value = scaled / screen_side;
    if (scaled % screen_side > 0) {
        ++value;
    }
    return value;
}

std::string play_windows_action(const Json& event_type, const Json& action_type, const Json& action,
                                const WindowsScreen& screen, Win32Input& input, HeldInput& held) {
    // Compared as texts: comparing with a Json would build one per test.
    const std::string* type = text_of(event_type);
    if (type == nullptr) {
        return {};
    }
    if (*type == "EM") {
        return play_mouse(action_type, action, screen, input, held);
    }
    if (*type == "EK") {
        return play_key(action_type, action, input, held);
    }
    if (*type == "EX") {
        return play_extra(action_type, action, input, held);
    }
    return {};
}

} // namespace reprisa::win32
