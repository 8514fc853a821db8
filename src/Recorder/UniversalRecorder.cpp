#include "Recorder/UniversalRecorder.h"

#include "Util/Log.h"
#include "input/KeyVocabulary.h"

#include <algorithm>
#include <utility>

namespace reprisa::recorder {

const std::map<ListenerButton, ActionButton> UniversalRecorder::buttondic = {
    {ListenerButton::Left, ActionButton::left},     {ListenerButton::Right, ActionButton::right},
    {ListenerButton::Middle, ActionButton::middle}, {ListenerButton::X1, ActionButton::x1},
    {ListenerButton::X2, ActionButton::x2},
};

const std::map<std::string, std::string> UniversalRecorder::renamedic = [] {
    std::map<std::string, std::string> renamed;
    for (const keys::SpecialKey& key : keys::special_keys()) {
        if (!key.recorded.empty()) {
            renamed.emplace(key.name, key.recorded);
        }
    }
    return renamed;
}();

UniversalRecorder::UniversalRecorder(Clock clock) : clock_(std::move(clock)) {}

void UniversalRecorder::setuphook(InputListener& listener, bool commandline) {
    cursor_for_every_event_ = listener.reports_cursor_for_every_mouse_event();
    if (!commandline) {
        listener.start_mouse({
            [this](double x, double y) { on_move(x, y); },
            [this](double x, double y, ListenerButton button, bool pressed) { on_click(x, y, button, pressed); },
            [this](double x, double y, int dx, int dy) { on_scroll(x, y, dx, dy); },
        });
    }
    KeyboardCallbacks keys{
        [this](const ListenerKey& key) { on_press(key); },
        [this](const ListenerKey& key) { on_release(key); },
    };
    // The command line watches keys for its stop key only.
    if (commandline) {
        listener.start_key_watch(std::move(keys), passed_keys_);
    } else {
        listener.start_keyboard(std::move(keys));
    }
}

std::int64_t UniversalRecorder::get_delay(ActionType action_type) {
    return apply_delay_rule(action_type, clock_);
}

std::optional<ScriptEvent> UniversalRecorder::get_mouse_event(double x, double y, ActionType action_type) {
    if (ScreenWidth <= 0 || ScreenHeight <= 0) {
        throw Error("The screen size is not known, so mouse positions cannot be recorded");
    }
    const std::int64_t delay = get_delay(action_type);
    if (delay < 0) {
        return std::nullopt;
    }
    // Fields given directly: a content map to copy them from would cost more than the rest of recording.
    ScriptEvent event(delay, action_type,
                      flag_multiplemonitor ? Json::array({static_cast<std::int64_t>(x), static_cast<std::int64_t>(y)})
                                           : Json::array({x / ScreenWidth, y / ScreenHeight}));
    event.position_is_pair = true;
    return event;
}

namespace {

// The name a key is recorded under, if it has one.
std::optional<std::string> recorded_key_name(const ListenerKey& key) {
    std::optional<std::string> name;
    if (key.is_special()) {
        const auto& renames = UniversalRecorder::renamedic;
        const auto renamed = renames.find(*key.special_name);
        name = renamed != renames.end() ? renamed->second : *key.special_name;
    } else {
        name = key.character;
    }
    // A digit without a code comes from the keypad; the name keeps it apart from the row digit.
    if (name && name->size() == 1 && (*name)[0] >= '0' && (*name)[0] <= '9' && !key.code) {
        name = "num" + *name;
    }
    return name;
}

} // namespace

std::optional<ScriptEvent> UniversalRecorder::get_keyboard_event(const ListenerKey& key, ActionType action_type) {
    const std::int64_t delay = get_delay(action_type);
    if (delay < 0) {
        return std::nullopt;
    }
    std::optional<std::string> name = recorded_key_name(key);
    if (!name) {
        return std::nullopt;
    }
    return ScriptEvent(delay, action_type,
                       Json::array({key.code ? Json(*key.code) : Json(), std::move(*name), key.extended ? 1 : 0}));
}

// No failure of a callback may reach the listener, which would stop listening.
void UniversalRecorder::on_move(double x, double y) {
    catch_all("record a mouse move", [&] {
        if (auto event = get_mouse_event(x, y, ActionType::mouse_move)) {
            if (cursor_for_every_event_) {
                emit signals_.cursor_pos_change(x, y);
            }
            emit signals_.event_signal(*event);
            if (!cursor_for_every_event_) {
                emit signals_.cursor_pos_change(x, y);
            }
        }
    });
}

void UniversalRecorder::on_click(double x, double y, ListenerButton button, bool pressed) {
    catch_all("record a mouse click", [&] {
        const auto name = buttondic.find(button);
        if (name == buttondic.end()) {
            return;
        }
        if (const std::optional<ActionType> action_type = button_action(name->second, pressed)) {
            emit_mouse(x, y, *action_type);
        }
    });
}

void UniversalRecorder::on_scroll(double x, double y, int /*dx*/, int dy) {
    catch_all("record a mouse wheel turn",
              [&] { emit_mouse(x, y, dy < 0 ? ActionType::mouse_wheel_down : ActionType::mouse_wheel_up); });
}

void UniversalRecorder::emit_mouse(double x, double y, ActionType action_type) {
    if (auto event = get_mouse_event(x, y, action_type)) {
        if (cursor_for_every_event_) {
            emit signals_.cursor_pos_change(x, y);
        }
        emit signals_.event_signal(*event);
    }
}

void UniversalRecorder::on_press(const ListenerKey& key) {
    emit_key(key, ActionType::key_down);
}

void UniversalRecorder::on_release(const ListenerKey& key) {
    emit_key(key, ActionType::key_up);
}

namespace {

// Names are compared as the stop key is: in lower case. Only ASCII letters
// lower to ASCII, so ASCII folding finds every name that lowers to an ASCII one.
bool same_in_lower_case(const std::string& name, const std::string& lower) {
    return name.size() == lower.size() && std::equal(name.begin(), name.end(), lower.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
}

} // namespace

void UniversalRecorder::emit_key(const ListenerKey& key, ActionType action_type) {
    catch_all("record a key", [&] {
        // The player's own keys pass here by the thousand: they are turned
        // away by name before an event is made of them.
        if (!passed_keys_.empty()) {
            const std::optional<std::string> name = recorded_key_name(key);
            if (!name || std::none_of(passed_keys_.begin(), passed_keys_.end(),
                                      [&](const std::string& passed) { return same_in_lower_case(*name, passed); })) {
                // Keeps the delay count as it was when every key made an event.
                get_delay(action_type);
                return;
            }
        }
        if (auto event = get_keyboard_event(key, action_type)) {
            emit signals_.event_signal(*event);
        }
    });
}

} // namespace reprisa::recorder
