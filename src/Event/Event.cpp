#include "Event/Event.h"

#include "Event/EventWaiter.h"
#include "Util/Log.h"
#include "Util/Notation.h"
#include "Util/ScriptNumbers.h"

#include <cmath>

namespace reprisa {
namespace {

const Json& required(const Json& content, const char* key) {
    if (!content.is_object()) {
        throw Error("An event needs a map of fields, not " + to_notation(content));
    }
    const auto found = content.find(key);
    if (found == content.end()) {
        throw Error(std::string("An event needs the key '") + key + "': " + to_notation(content));
    }
    return *found;
}

std::string pair_notation(const Json& position) {
    std::string text = "(";
    for (std::size_t i = 0; i < position.size(); ++i) {
        if (i > 0) {
            text += ", ";
        }
        text += to_notation(position[i]);
    }
    return text + ")";
}

} // namespace

Event::Event(const Json& content)
    : delay(required(content, "delay")), event_type(required(content, "event_type")),
      action_type(required(content, "action_type")), action(required(content, "action")) {}

std::string Event::to_string() const {
    if (is_text(event_type, "EK")) {
        const std::string name = action.is_array() && action.size() > 1 ? plain_text(action[1]) : plain_text(Json());
        const std::string type = plain_text(action_type);
        return "key " + name + " " + (type.size() > 4 ? type.substr(4) : std::string()) + " after " +
               plain_text(delay) + "ms";
    }
    if (is_text(event_type, "EM")) {
        const std::string position =
            position_is_pair && action.is_array() ? pair_notation(action) : to_notation(action);
        return plain_text(action_type) + " at " + position + " after " + plain_text(delay) + "ms";
    }
    Json fields = Json::object();
    fields["delay"] = delay;
    fields["event_type"] = event_type;
    fields["action_type"] = action_type;
    fields["action"] = action;
    return to_notation(fields);
}

void Event::sleep(EventWaiter& runner) const {
    if (const auto problem = delay_problem(delay)) {
        throw Error(*problem + " in " + to_string());
    }
    runner.sleep(delay.get<double>());
}

} // namespace reprisa
