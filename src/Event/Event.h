#pragma once

#include "Util/Json.h"

#include <QMetaType>

#include <memory>
#include <string>

namespace reprisa {

class EventWaiter;
class InputSynthesizer;

// One input action with the delay before it. Fields in this order; they are
// copied from a content map without conversion.
class Event {
public:
    Event() = default;
    explicit Event(const Json& content);
    virtual ~Event() = default;

    std::string to_string() const;
    void sleep(EventWaiter& runner) const;
    virtual void execute(EventWaiter& runner) const = 0;

    Json delay;
    Json event_type;
    Json action_type;
    Json action;
    // A recorder's position that is still a pair of numbers shows in parentheses.
    bool position_is_pair = false;
};

} // namespace reprisa
