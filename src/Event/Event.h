#pragma once

#include "Util/Json.h"
#include "input/ActionType.h"
#include "script/EventFields.h"

#include <QMetaType>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace reprisa {

class EventWaiter;
class InputSynthesizer;

// One input action with the delay before it. The four fields are copied from
// a content map as written, then read once into the typed fields that
// playback, the recording and the window act on.
class Event {
public:
    Event() = default;
    explicit Event(const Json& content);
    Event(Json delay, Json event_type, Json action_type, Json action);
    // A recorder's event: the delay since the input before, the action's
    // kind and type from the table, and its action as written.
    Event(std::int64_t delay, ActionType type, Json action);
    virtual ~Event() = default;

    std::string to_string() const;
    void sleep(EventWaiter& runner) const;
    virtual void execute(EventWaiter& runner) const = 0;

    // Change a field and what is read from it.
    void set_delay(std::int64_t ms);
    void set_action(Json written);

    // As written, in this order: what the text form shows, messages quote and
    // a recording writes. Changed only through the setters above, which keep
    // the typed fields in step.
    Json delay;
    Json event_type;
    Json action_type;
    Json action;
    // A recorder's position that is still a pair of numbers shows in parentheses.
    bool position_is_pair = false;

    // None: event_type names no kind, and the event only waits.
    std::optional<EventKind> kind;
    // None: action_type names no action of the kind; playback warns.
    std::optional<ActionType> act;
    // None: the delay is no wait; the wait throws what is wrong with it.
    std::optional<double> delay_ms;
    // Read for the event's kind only: a mouse event's position, a key event's
    // key, an extra event's text (none: its action is no text).
    Position position;
    KeyAction key;
    std::optional<std::string> text;

private:
    void read_written();
    void read_delay();
    void read_action();
};

} // namespace reprisa
