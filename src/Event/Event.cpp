#include "Event/Event.h"

#include "Event/EventWaiter.h"
#include "Event/ScriptEvent.h"
#include "Util/Log.h"
#include "Util/Notation.h"
#include "script/FractionText.h"
#include "script/ScriptNumbers.h"

#include <cmath>
#include <cstdint>
#include <string_view>

namespace reprisa {
namespace {

// A view of the key: the map compares lengths before characters.
const Json& required(const Json& content, std::string_view key) {
    if (!content.is_object()) {
        throw Error("An event needs a map of fields, not " + to_notation(content));
    }
    const auto found = content.find(key);
    if (found == content.end()) {
        throw Error("An event needs the key '" + std::string(key) + "': " + to_notation(content));
    }
    return *found;
}

void append_pair_notation(std::string& text, const Json& position) {
    text += '(';
    for (std::size_t i = 0; i < position.size(); ++i) {
        if (i > 0) {
            text += ", ";
        }
        text += to_notation(position[i]);
    }
    text += ')';
}

// Fraction texts are hard to picture: the pixels they play on come first, when
// the screen is known. "(1300, 540) ['0.677084%', '0.5%']".
void append_position(std::string& text, const Json& position) {
    if (ScreenWidth > 0 && ScreenHeight > 0 && position.is_array() && position.size() == 2 && position[0].is_string() &&
        position[1].is_string()) {
        const auto x = parse_fraction_text(position[0].get_ref<const std::string&>());
        const auto y = parse_fraction_text(position[1].get_ref<const std::string&>());
        if (x && y) {
            text += '(';
            text += std::to_string(static_cast<std::int64_t>(fraction_to_pixel(*x, ScreenWidth)));
            text += ", ";
            text += std::to_string(static_cast<std::int64_t>(fraction_to_pixel(*y, ScreenHeight)));
            text += ") ";
        }
    }
    text += to_notation(position);
}

} // namespace

// Members are made in field order, so a map missing several keys names the first.
Event::Event(const Json& content)
    : delay(required(content, "delay")), event_type(required(content, "event_type")),
      action_type(required(content, "action_type")), action(required(content, "action")) {
    read_written();
}

Event::Event(Json delay_value, Json event_type_value, Json action_type_value, Json action_value)
    : delay(std::move(delay_value)), event_type(std::move(event_type_value)), action_type(std::move(action_type_value)),
      action(std::move(action_value)) {
    read_written();
}

void Event::read_written() {
    kind = event_kind_of(event_type);
    act = kind ? action_type_of(*kind, action_type) : std::nullopt;
    read_delay();
    read_action();
}

Event::Event(std::int64_t delay_value, ActionType type, Json action_value)
    : delay(delay_value), event_type(std::string(event_kind_name(action_info(type).kind))),
      action_type(std::string(action_type_name(type))), action(std::move(action_value)), kind(action_info(type).kind),
      act(type) {
    read_delay();
    read_action();
}

void Event::set_delay(std::int64_t ms) {
    delay = ms;
    read_delay();
}

void Event::read_delay() {
    delay_ms.reset();
    if (!delay_problem(delay)) {
        delay_ms = delay.get<double>();
    }
}

void Event::set_action(Json written) {
    action = std::move(written);
    read_action();
}

void Event::read_action() {
    position = {};
    key = {};
    text.reset();
    if (!kind) {
        return;
    }
    switch (*kind) {
    case EventKind::mouse:
        position = Position::read(action);
        return;
    case EventKind::key:
        key = KeyAction::read(action);
        return;
    case EventKind::extra:
        if (action.is_string()) {
            text = action.get<std::string>();
        }
        return;
    }
}

// Built in one string: this runs once per played event.
std::string Event::to_string() const {
    std::string text;
    text.reserve(64);
    if (kind == EventKind::key) {
        text += "key ";
        static const Json none;
        append_plain_text(text, action.is_array() && action.size() > 1 ? action[1] : none);
        text += ' ';
        const std::string type = plain_text(action_type);
        if (type.size() > 4) {
            text.append(type, 4);
        }
    } else if (kind == EventKind::mouse) {
        append_plain_text(text, action_type);
        text += " at ";
        if (position_is_pair && action.is_array()) {
            append_pair_notation(text, action);
        } else {
            append_position(text, action);
        }
    } else {
        Json fields = Json::object();
        fields["delay"] = delay;
        fields["event_type"] = event_type;
        fields["action_type"] = action_type;
        fields["action"] = action;
        return to_notation(fields);
    }
    text += " after ";
    append_plain_text(text, delay);
    text += "ms";
    return text;
}

void Event::sleep(EventWaiter& runner) const {
    if (!delay_ms) {
        throw Error(delay_problem(delay).value_or("No delay") + " in " + to_string());
    }
    runner.sleep(*delay_ms);
}

} // namespace reprisa
