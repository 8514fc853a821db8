#pragma once

#include "Util/Json.h"
#include "input/ActionType.h"

#include <cstdint>
#include <optional>
#include <string>

namespace reprisa {

// The kind an "event_type" value names; none for any other value.
std::optional<EventKind> event_kind_of(const Json& event_type);

// The action type of `kind` that an "action_type" value names; none for any other value.
std::optional<ActionType> action_type_of(EventKind kind, const Json& action_type);

// One coordinate of a mouse position, as playback takes it.
struct Coordinate {
    enum class Form {
        pixels,   // an integer
        fraction, // a fraction text, or a number beside an integer
        invalid,  // anything else beside an integer
    };
    Form form = Form::pixels;
    // Integers beyond 64-bit signed are held as its largest: off any screen all the same.
    std::int64_t pixels = 0;
    double fraction = 0;
};

// A mouse event's position, read from its list: two integers (pixels), two
// fraction texts, or an integer beside a non-integer number (pixels on one
// axis, a fraction on the other). [-1, -1] plays where the cursor is.
struct Position {
    // Why the list is no position at all. Told only when the event plays
    // (after its wait), so the message is made then.
    enum class Fault { none, not_two, x_no_fraction, y_no_fraction };
    Fault fault = Fault::none;
    bool stays = false;
    Coordinate x;
    Coordinate y;

    static Position read(const Json& action);
    // The message for the fault, with `action` as it was read.
    std::string fault_message(const Json& action) const;
};

// A key event's action: [key code, key name, extended flag].
struct KeyAction {
    bool three = false;               // the action is a list of three
    std::optional<std::int64_t> code; // none: no integer
    std::optional<std::string> name;  // none: no text
    bool extended = false;

    static KeyAction read(const Json& action);
};

} // namespace reprisa
