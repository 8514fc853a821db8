#include "Event/UniversalEvents.h"

#include "script/FractionText.h"
#include "input/InputSynthesizer.h"
#include "Event/EventWaiter.h"
#include "Util/Log.h"
#include "Util/Notation.h"
#include "script/ScriptNumbers.h"

#include <algorithm>
#include <string_view>

namespace reprisa {
namespace {

bool is_integer(const Json& value) {
    return value.is_number_integer();
}

InputSynthesizer& synthesizer_or_throw(const PlaybackTarget* target) {
    if (target == nullptr || !target->synthesizer) {
        throw Error("No input synthesiser is available to play events");
    }
    return *target->synthesizer;
}

Json fraction_or_throw(const Json& coordinate) {
    if (coordinate.is_string()) {
        if (const auto fraction = parse_fraction_text(coordinate.get<std::string>())) {
            return *fraction;
        }
    }
    throw Error("Invalid position coordinate " + to_notation(coordinate) +
                ": expected a fraction text such as '0.5%' or an integer");
}

// A coordinate that is not an integer is a fraction of the screen's side.
// Pixels outside a signed 32-bit range (2^63, 1e20, NaN) have no place on
// any screen; casting them would be undefined.
int to_pixels(const Json& coordinate, int screen_side, const Event& event) {
    const auto out_of_range = [&] {
        return Error("Position coordinate " + to_notation(coordinate) + " lies outside any screen in " +
                     event.to_string());
    };
    if (coordinate.is_number_unsigned()) {
        if (coordinate.get<std::uint64_t>() > 2147483647u) {
            throw out_of_range();
        }
        return static_cast<int>(coordinate.get<std::uint64_t>());
    }
    if (is_integer(coordinate)) {
        const std::int64_t value = coordinate.get<std::int64_t>();
        if (value < -2147483648LL || value > 2147483647LL) {
            throw out_of_range();
        }
        return static_cast<int>(value);
    }
    if (!coordinate.is_number_float()) {
        throw Error("Invalid position coordinate " + to_notation(coordinate) + " beside an integer");
    }
    const double pixels = fraction_to_pixel(coordinate.get<double>(), screen_side);
    if (!pixel_in_range(pixels)) {
        throw out_of_range();
    }
    return static_cast<int>(pixels);
}

// A pixel that a fraction of the screen's side names; outside a signed 32-bit
// range (NaN, a huge fraction) it has no place on any screen.
int fraction_pixels(const Json& coordinate, double fraction, int screen_side, const Event& event) {
    const double pixels = fraction_to_pixel(fraction, screen_side);
    if (!pixel_in_range(pixels)) {
        throw Error("Position coordinate " + to_notation(coordinate) + " lies outside any screen in " +
                    event.to_string());
    }
    return static_cast<int>(pixels);
}

void play_mouse(const Event& event, const PlaybackTarget* target) {
    const Json& position = event.action;
    if (!position.is_array() || position.size() != 2) {
        throw Error("A mouse position must be a list of two coordinates, not " + to_notation(position));
    }
    Json x = position[0];
    Json y = position[1];
    const bool x_integer = is_integer(x);
    const bool y_integer = is_integer(y);
    if (!x_integer && !y_integer) {
        x = fraction_or_throw(x);
        y = fraction_or_throw(y);
    }
    InputSynthesizer& synthesizer = synthesizer_or_throw(target);
    if (x_integer != y_integer && synthesizer.integer_beside_fraction_is_fraction()) {
        // Both count as fractions; the other must then be a number too.
        const Json& other = x_integer ? y : x;
        if (!other.is_number_float()) {
            throw Error("Invalid position coordinate " + to_notation(other) + " beside an integer");
        }
        const int px = fraction_pixels(x, x.get<double>(), target->screen_width, event);
        const int py = fraction_pixels(y, y.get<double>(), target->screen_height, event);
        synthesizer.move_to_fraction_pixel(px, py);
    } else if (!x_integer && !y_integer) {
        const int px = fraction_pixels(x, x.get<double>(), target->screen_width, event);
        const int py = fraction_pixels(y, y.get<double>(), target->screen_height, event);
        synthesizer.move_to_fraction_pixel(px, py);
    } else if (!is_cursor_place(position[0], position[1])) {
        synthesizer.move_to(to_pixels(x, target->screen_width, event), to_pixels(y, target->screen_height, event));
    }

    const std::string action_type = event.action_type.is_string() ? event.action_type.get<std::string>() : "";
    struct ButtonAction {
        const char* name;
        MouseButton button;
        bool down;
    };
    static constexpr ButtonAction kButtons[] = {
        {"mouse left down", MouseButton::Left, true},     {"mouse left up", MouseButton::Left, false},
        {"mouse right down", MouseButton::Right, true},   {"mouse right up", MouseButton::Right, false},
        {"mouse middle down", MouseButton::Middle, true}, {"mouse middle up", MouseButton::Middle, false},
    };
    for (const auto& entry : kButtons) {
        if (action_type == entry.name) {
            synthesizer.button(entry.button, entry.down);
            return;
        }
    }
    if (action_type == "mouse wheel up") {
        synthesizer.scroll(1);
    } else if (action_type == "mouse wheel down") {
        synthesizer.scroll(-1);
    } else if (action_type != "mouse move") {
        spdlog::warn("Unknown mouse event:{}", plain_text(event.action_type));
    }
}

// A flag set as a script may write it: true, a number other than 0, or any
// other non-empty value.
bool is_set(const Json& flag) {
    if (flag.is_boolean()) {
        return flag.get<bool>();
    }
    if (flag.is_number()) {
        return flag.get<double>() != 0;
    }
    if (flag.is_null()) {
        return false;
    }
    return !flag.empty();
}

// The key of an action [code, name, extended] for a synthesiser that plays
// key codes: the code must be a virtual-key code.
KeyStroke key_stroke(const Json& action) {
    const Json& code = action[0];
    if (code.is_null()) {
        throw Error("The key " + plain_text(action[1]) +
                    " has no key code, which Windows playback needs (was it recorded on another system?)");
    }
    if (!code.is_number_integer() || code.get<std::int64_t>() < 0 || code.get<std::int64_t>() > 255 ||
        (code.is_number_unsigned() && code.get<std::uint64_t>() > 255)) {
        throw Error("A key code must be a virtual-key code from 0 to 255, not " + to_notation(code));
    }
    return {plain_text(action[1]), static_cast<std::uint8_t>(code.get<int>()), is_set(action[2])};
}

void play_key(const Event& event, EventWaiter& runner) {
    const PlaybackTarget* target = runner.playback_target();
    if (!event.action.is_array() || event.action.size() != 3) {
        throw Error("A key action must be a list of key code, key name and extended flag, not " +
                    to_notation(event.action));
    }
    const Json& name = event.action[1];
    bool down;
    if (is_text(event.action_type, "key down")) {
        down = true;
    } else if (is_text(event.action_type, "key up")) {
        down = false;
    } else {
        spdlog::warn("Unknown keyboard event:{}", plain_text(event.action_type));
        return;
    }
    InputSynthesizer& synthesizer = synthesizer_or_throw(target);
    if (synthesizer.plays_key_codes()) {
        synthesizer.key(key_stroke(event.action), down);
        return;
    }
    if (!name.is_string()) {
        throw Error("A key name must be a text, not " + to_notation(name));
    }
    const std::string& key_name = name.get_ref<const std::string&>();
    if (!synthesizer.knows_key(key_name)) {
        // Skipped as an unknown code is, but the run reports it, as the checker does.
        spdlog::warn("Unknown key name '{}'", key_name);
        runner.note_unplayable();
        return;
    }
    synthesizer.key(key_name, down);
}

// A text is typed in parts of about this many bytes, with a look at the stop
// between them: typing a long one takes seconds.
constexpr std::size_t kTextPartBytes = 4096;

void play_extra(const Event& event, const EventWaiter& runner) {
    if (!is_text(event.action_type, "input")) {
        spdlog::warn("Unknown extra event:{}", plain_text(event.action_type));
        return;
    }
    if (!event.action.is_string()) {
        throw Error("An input event's action must be a text, not " + to_notation(event.action));
    }
    const std::string_view text = event.action.get_ref<const std::string&>();
    InputSynthesizer& synthesizer = synthesizer_or_throw(runner.playback_target());
    // Each call of a pasting synthesiser is a paste of its own.
    if (synthesizer.pastes_text()) {
        synthesizer.type_text(std::string(text));
        return;
    }
    if (text.empty()) {
        return;
    }
    if (text.size() <= kTextPartBytes) {
        synthesizer.type_text(std::string(text));
        return;
    }
    std::size_t begin = 0;
    while (begin < text.size() && !runner.stop_requested()) {
        std::size_t end = std::min(begin + kTextPartBytes, text.size());
        // Parts end before a character's first byte, never inside it.
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            ++end;
        }
        synthesizer.type_text(std::string(text.substr(begin, end - begin)));
        begin = end;
    }
}

} // namespace

void UniversalEvent::release_held(const PlaybackTarget& target) {
    if (target.synthesizer) {
        target.synthesizer->release_all();
    }
}

void UniversalEvent::release_held_at_once(const PlaybackTarget& target) {
    if (target.synthesizer) {
        target.synthesizer->release_from_any_thread();
    }
}

void UniversalEvent::execute(EventWaiter& runner) const {
    play(*this, runner);
}

void UniversalEvent::play(const Event& event, EventWaiter& runner) {
    event.sleep(runner);
    if (is_text(event.event_type, "EM")) {
        play_mouse(event, runner.playback_target());
    } else if (is_text(event.event_type, "EK")) {
        play_key(event, runner);
    } else if (is_text(event.event_type, "EX")) {
        play_extra(event, runner);
    }
}

} // namespace reprisa
