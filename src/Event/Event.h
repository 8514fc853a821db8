#pragma once

#include "Util/Json.h"

#include <QMetaType>

#include <memory>
#include <optional>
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

// Delays are whole milliseconds after truncation, from 0 up to 2^31 - 1;
// anything else (NaN, an infinity, a negative or enormous number) has no
// meaning as a wait. Gives what is wrong with `delay`, or nothing.
std::optional<std::string> delay_problem(const Json& delay);

// Whether a number of pixels, after truncation, fits a signed 32-bit
// position: NaN, the infinities and 2^63 do not.
bool pixel_in_range(double pixels);

} // namespace reprisa
