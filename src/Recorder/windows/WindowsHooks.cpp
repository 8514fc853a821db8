#include "Recorder/windows/WindowsHooks.h"

#include <algorithm>
#include <array>
#include <utility>

namespace reprisa::recorder {
namespace {

constexpr std::array<std::string_view, 13> kAcceptedActions = {
    "mouse left down",   "mouse left up",   "mouse right down", "mouse right up",   "mouse move",
    "mouse middle down", "mouse middle up", "mouse wheel up",   "mouse wheel down", "mouse x1 down",
    "mouse x1 up",       "mouse x2 down",   "mouse x2 up",
};

} // namespace

const std::map<std::uint32_t, std::string> WindowsHookHandlers::msgdic = {
    {0x200, "mouse move"},     {0x201, "mouse left down"},   {0x202, "mouse left up"},   {0x204, "mouse right down"},
    {0x205, "mouse right up"}, {0x207, "mouse middle down"}, {0x208, "mouse middle up"}, {0x20A, "mouse wheel"},
    {0x20B, "mouse x down"},   {0x20C, "mouse x up"},
};

const std::map<std::int32_t, std::string> WindowsHookHandlers::datadic = {
    {0x10000, "x1"},
    {0x20000, "x2"},
};

WindowsHookHandlers::WindowsHookHandlers(WindowsRecordOutput& output, RecordScreen screen, bool swapmousebuttons,
                                         Clock clock)
    : output_(output), screen_(screen), swapmousebuttons_(swapmousebuttons), clock_(std::move(clock)) {}

bool WindowsHookHandlers::read_swapmousebuttons(win32::Win32Input& input) {
    const auto value = input.read_swap_mouse_buttons();
    return value && *value == "1";
}

bool WindowsHookHandlers::mouse_handler(const win32::MouseHookEvent& message) {
    const auto entry = msgdic.find(message.message);
    if (entry == msgdic.end()) {
        output_.debug("Unknown mouse event, keyid " + std::to_string(message.message));
        return true;
    }
    const std::string& name = entry->second;
    // The position the hook delivers, not GetCursorPos: the system moves the
    // cursor only after the hooks return, so a read here gives where a move
    // started, and it costs a round trip to the window server while all input waits.
    const win32::CursorPos pos{message.x, message.y};
    if (name == "mouse wheel") {
        return get_mouse_event(message.data > 0 ? "mouse wheel up" : "mouse wheel down", pos);
    }
    if (name == "mouse x down" || name == "mouse x up") {
        const auto side = datadic.find(message.data);
        if (side == datadic.end()) {
            output_.debug("Unknown mouse event, keyid " + std::to_string(message.data));
            return true;
        }
        return get_mouse_event(
            name == "mouse x down" ? "mouse " + side->second + " down" : "mouse " + side->second + " up", pos);
    }
    return get_mouse_event(name, pos);
}

bool WindowsHookHandlers::get_mouse_event(std::string_view name, win32::CursorPos pos) {
    std::string_view action_type = name;
    if (swapmousebuttons_) {
        if (const auto swapped = swapmousemap.find(std::string(name)); swapped != swapmousemap.end()) {
            action_type = swapped->second;
        }
    }
    if (std::find(kAcceptedActions.begin(), kAcceptedActions.end(), action_type) == kAcceptedActions.end()) {
        return true;
    }
    const auto delay = delay_rule(*action_type_of(EventKind::mouse, action_type), clock_);
    if (!delay) {
        return true;
    }
    output_.cursor_pos_change(pos.x, pos.y);
    RecordedInput event;
    event.delay = *delay;
    event.event_type = "EM";
    event.action_type = std::string(action_type);
    if (screen_.multiplemonitor) {
        event.action = Json::array({pos.x, pos.y});
    } else {
        event.action = Json::array({double(pos.x) / screen_.width, double(pos.y) / screen_.height});
    }
    event.position_is_pair = true;
    output_.event_signal(std::move(event));
    return true;
}

bool WindowsHookHandlers::get_keyboard_event(const win32::KeyboardHookEvent& key) {
    std::string action_type(key.message);
    if (const auto sys = action_type.find(" sys "); sys != std::string::npos) {
        action_type.replace(sys, 5, " ");
    }
    if (action_type != "key down" && action_type != "key up") {
        return true;
    }
    // Keys are never dropped by the interval.
    const auto delay = delay_rule(*action_type_of(EventKind::key, std::string_view(action_type)), clock_);
    RecordedInput event;
    event.delay = delay.value_or(0);
    event.event_type = "EK";
    event.action_type = std::move(action_type);
    event.action = Json::array({key.vk, std::string(key.key_name), key.extended});
    output_.event_signal(std::move(event));
    return true;
}

} // namespace reprisa::recorder
