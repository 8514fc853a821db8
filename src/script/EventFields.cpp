#include "script/EventFields.h"

#include "Util/Notation.h"
#include "script/FractionText.h"
#include "script/ScriptNumbers.h"

#include <limits>

namespace reprisa {
namespace {

std::optional<double> fraction_of_text(const Json& coordinate) {
    return coordinate.is_string() ? parse_fraction_text(coordinate.get_ref<const std::string&>()) : std::nullopt;
}

std::int64_t integer_of(const Json& coordinate) {
    if (coordinate.is_number_unsigned() &&
        coordinate.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return coordinate.get<std::int64_t>();
}

// Beside an integer: an integer is pixels, another number a fraction.
Coordinate beside_integer(const Json& coordinate) {
    Coordinate read;
    if (coordinate.is_number_integer()) {
        read.pixels = integer_of(coordinate);
    } else if (coordinate.is_number_float()) {
        read.form = Coordinate::Form::fraction;
        read.fraction = coordinate.get<double>();
    } else {
        read.form = Coordinate::Form::invalid;
    }
    return read;
}

bool counts_as_set(const Json& flag) {
    if (flag.is_boolean()) {
        return flag.get<bool>();
    }
    if (flag.is_number()) {
        return flag.get<double>() != 0;
    }
    return !flag.is_null() && !flag.empty();
}

} // namespace

std::optional<EventKind> event_kind_of(const Json& event_type) {
    if (!event_type.is_string()) {
        return std::nullopt;
    }
    return event_kind_of(std::string_view(event_type.get_ref<const std::string&>()));
}

std::optional<ActionType> action_type_of(EventKind kind, const Json& action_type) {
    if (!action_type.is_string()) {
        return std::nullopt;
    }
    return action_type_of(kind, std::string_view(action_type.get_ref<const std::string&>()));
}

Position Position::read(const Json& action) {
    Position position;
    if (!action.is_array() || action.size() != 2) {
        position.fault = Fault::not_two;
        return position;
    }
    const Json& x = action[0];
    const Json& y = action[1];
    if (!x.is_number_integer() && !y.is_number_integer()) {
        for (const Json* coordinate : {&x, &y}) {
            const auto fraction = fraction_of_text(*coordinate);
            if (!fraction) {
                position.fault = coordinate == &x ? Fault::x_no_fraction : Fault::y_no_fraction;
                return position;
            }
            Coordinate& read = coordinate == &x ? position.x : position.y;
            read.form = Coordinate::Form::fraction;
            read.fraction = *fraction;
        }
        return position;
    }
    position.stays = is_cursor_place(x, y);
    position.x = beside_integer(x);
    position.y = beside_integer(y);
    return position;
}

std::string Position::fault_message(const Json& action) const {
    switch (fault) {
    case Fault::none:
        return {};
    case Fault::not_two:
        return "A mouse position must be a list of two coordinates, not " + to_notation(action);
    case Fault::x_no_fraction:
    case Fault::y_no_fraction:
        return "Invalid position coordinate " + to_notation(action[fault == Fault::x_no_fraction ? 0 : 1]) +
               ": expected a fraction text such as '0.5%' or an integer";
    }
    return {};
}

KeyAction KeyAction::read(const Json& action) {
    KeyAction key;
    if (!action.is_array() || action.size() != 3) {
        return key;
    }
    key.three = true;
    if (action[0].is_number_integer()) {
        key.code = integer_of(action[0]);
    }
    if (action[1].is_string()) {
        key.name = action[1].get<std::string>();
    }
    key.extended = counts_as_set(action[2]);
    return key;
}

} // namespace reprisa
