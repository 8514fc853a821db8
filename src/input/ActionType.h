#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace reprisa {

// The kinds of script events and the action types of each: the one place
// that knows their names. Scripts are read into these values once, when an
// event is made of them; the recorders, playback, the checker and the window
// switch over them without a default, which the build makes an error
// (-Werror=switch): an action type added to action_info() does not build
// until every one of them handles it.
enum class EventKind { mouse, key, extra };

enum class ActionType {
    mouse_move,
    mouse_left_down,
    mouse_left_up,
    mouse_right_down,
    mouse_right_up,
    mouse_middle_down,
    mouse_middle_up,
    mouse_wheel_up,
    mouse_wheel_down,
    // Recorded for the side buttons; playback only moves for them.
    mouse_x1_down,
    mouse_x1_up,
    mouse_x2_down,
    mouse_x2_up,
    key_down,
    key_up,
    input,
};

// The kind's "event_type" text in a script; compared exactly, upper case.
constexpr std::string_view event_kind_name(EventKind kind) {
    switch (kind) {
    case EventKind::mouse:
        return "EM";
    case EventKind::key:
        return "EK";
    case EventKind::extra:
        return "EX";
    }
    return {};
}

// The button a mouse action presses or releases.
enum class ActionButton { none, left, right, middle, x1, x2 };
// Whether an action presses something down, lets it go, or neither.
enum class ActionPress { none, down, up };

struct ActionInfo {
    std::string_view name; // the "action_type" text in a script, compared exactly
    EventKind kind;
    ActionButton button;
    ActionPress press;
};

// The table of action types.
constexpr ActionInfo action_info(ActionType type) {
    switch (type) {
    case ActionType::mouse_move:
        return {"mouse move", EventKind::mouse, ActionButton::none, ActionPress::none};
    case ActionType::mouse_left_down:
        return {"mouse left down", EventKind::mouse, ActionButton::left, ActionPress::down};
    case ActionType::mouse_left_up:
        return {"mouse left up", EventKind::mouse, ActionButton::left, ActionPress::up};
    case ActionType::mouse_right_down:
        return {"mouse right down", EventKind::mouse, ActionButton::right, ActionPress::down};
    case ActionType::mouse_right_up:
        return {"mouse right up", EventKind::mouse, ActionButton::right, ActionPress::up};
    case ActionType::mouse_middle_down:
        return {"mouse middle down", EventKind::mouse, ActionButton::middle, ActionPress::down};
    case ActionType::mouse_middle_up:
        return {"mouse middle up", EventKind::mouse, ActionButton::middle, ActionPress::up};
    case ActionType::mouse_wheel_up:
        return {"mouse wheel up", EventKind::mouse, ActionButton::none, ActionPress::none};
    case ActionType::mouse_wheel_down:
        return {"mouse wheel down", EventKind::mouse, ActionButton::none, ActionPress::none};
    case ActionType::mouse_x1_down:
        return {"mouse x1 down", EventKind::mouse, ActionButton::x1, ActionPress::down};
    case ActionType::mouse_x1_up:
        return {"mouse x1 up", EventKind::mouse, ActionButton::x1, ActionPress::up};
    case ActionType::mouse_x2_down:
        return {"mouse x2 down", EventKind::mouse, ActionButton::x2, ActionPress::down};
    case ActionType::mouse_x2_up:
        return {"mouse x2 up", EventKind::mouse, ActionButton::x2, ActionPress::up};
    case ActionType::key_down:
        return {"key down", EventKind::key, ActionButton::none, ActionPress::down};
    case ActionType::key_up:
        return {"key up", EventKind::key, ActionButton::none, ActionPress::up};
    case ActionType::input:
        return {"input", EventKind::extra, ActionButton::none, ActionPress::none};
    }
    return {};
}

constexpr std::string_view action_type_name(ActionType type) {
    return action_info(type).name;
}

// Every kind and every action type, in the order of their enumerations: the
// values from 0 that have a name.
inline constexpr auto kEventKinds = [] {
    constexpr std::size_t count = [] {
        std::size_t n = 0;
        while (!event_kind_name(static_cast<EventKind>(n)).empty()) {
            ++n;
        }
        return n;
    }();
    std::array<EventKind, count> kinds{};
    for (std::size_t i = 0; i < count; ++i) {
        kinds[i] = static_cast<EventKind>(i);
    }
    return kinds;
}();

inline constexpr auto kActionTypes = [] {
    constexpr std::size_t count = [] {
        std::size_t n = 0;
        while (!action_type_name(static_cast<ActionType>(n)).empty()) {
            ++n;
        }
        return n;
    }();
    std::array<ActionType, count> types{};
    for (std::size_t i = 0; i < count; ++i) {
        types[i] = static_cast<ActionType>(i);
    }
    return types;
}();

// The kind an "event_type" text names; none for any other text.
constexpr std::optional<EventKind> event_kind_of(std::string_view name) {
    for (const EventKind kind : kEventKinds) {
        if (name == event_kind_name(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

// The action type of `kind` that an "action_type" text names; none for a text
// that names none of that kind's ("key down" in a mouse event).
constexpr std::optional<ActionType> action_type_of(EventKind kind, std::string_view name) {
    for (const ActionType type : kActionTypes) {
        if (action_info(type).kind == kind && name == action_info(type).name) {
            return type;
        }
    }
    return std::nullopt;
}

// The mouse action that presses or releases `button`; none for ActionButton::none.
constexpr std::optional<ActionType> button_action(ActionButton button, bool down) {
    for (const ActionType type : kActionTypes) {
        const ActionInfo info = action_info(type);
        if (info.kind == EventKind::mouse && info.button == button && button != ActionButton::none &&
            info.press == (down ? ActionPress::down : ActionPress::up)) {
            return type;
        }
    }
    return std::nullopt;
}

} // namespace reprisa
