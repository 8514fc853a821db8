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

InputSynthesizer& synthesizer_or_throw(const PlaybackTarget* target) {
    if (target == nullptr || !target->synthesizer) {
        throw Error("No input synthesiser is available to play events");
    }
    return *target->synthesizer;
}

// Pixels outside a signed 32-bit range (2^63, 1e20, NaN) have no place on
// any screen; casting them would be undefined. `written` is the coordinate as
// the script gave it.
int to_pixels(const Coordinate& coordinate, const Json& written, int screen_side, const Event& event) {
    const auto out_of_range = [&] {
        return Error("Position coordinate " + to_notation(written) + " lies outside any screen in " +
                     event.to_string());
    };
    switch (coordinate.form) {
    case Coordinate::Form::pixels:
        if (coordinate.pixels < -2147483648LL || coordinate.pixels > 2147483647LL) {
            throw out_of_range();
        }
        return static_cast<int>(coordinate.pixels);
    case Coordinate::Form::fraction: {
        const double pixels = fraction_to_pixel(coordinate.fraction, screen_side);
        if (!pixel_in_range(pixels)) {
            throw out_of_range();
        }
        return static_cast<int>(pixels);
    }
    case Coordinate::Form::invalid:
        break;
    }
    throw Error("Invalid position coordinate " + to_notation(written) + " beside an integer");
}

// An integer taken as a fraction of the screen's side, as Windows takes one
// beside a fraction.
Coordinate as_fraction(const Coordinate& coordinate) {
    if (coordinate.form != Coordinate::Form::pixels) {
        return coordinate;
    }
    Coordinate fraction;
    fraction.form = Coordinate::Form::fraction;
    fraction.fraction = static_cast<double>(coordinate.pixels);
    return fraction;
}

void play_mouse(const Event& event, const PlaybackTarget* target) {
    const Position& position = event.position;
    if (position.fault != Position::Fault::none) {
        throw Error(position.fault_message(event.action));
    }
    InputSynthesizer& synthesizer = synthesizer_or_throw(target);
    const bool x_pixels = position.x.form == Coordinate::Form::pixels;
    const bool y_pixels = position.y.form == Coordinate::Form::pixels;
    if (x_pixels != y_pixels && synthesizer.integer_beside_fraction_is_fraction()) {
        // Both count as fractions; the other must then be a number too.
        const Coordinate& other = x_pixels ? position.y : position.x;
        if (other.form == Coordinate::Form::invalid) {
            throw Error("Invalid position coordinate " + to_notation(event.action[x_pixels ? 1 : 0]) +
                        " beside an integer");
        }
        const int x = to_pixels(as_fraction(position.x), event.action[0], target->screen_width, event);
        const int y = to_pixels(as_fraction(position.y), event.action[1], target->screen_height, event);
        synthesizer.move_to_fraction_pixel(x, y);
    } else if (!x_pixels && !y_pixels) {
        const int x = to_pixels(position.x, event.action[0], target->screen_width, event);
        const int y = to_pixels(position.y, event.action[1], target->screen_height, event);
        synthesizer.move_to_fraction_pixel(x, y);
    } else if (!position.stays) {
        const int x = to_pixels(position.x, event.action[0], target->screen_width, event);
        const int y = to_pixels(position.y, event.action[1], target->screen_height, event);
        synthesizer.move_to(x, y);
    }
    if (!event.act) {
        spdlog::warn("Unknown mouse event:{}", plain_text(event.action_type));
        return;
    }
    switch (*event.act) {
    case ActionType::mouse_move:
        return;
    case ActionType::mouse_left_down:
        return synthesizer.button(MouseButton::Left, true);
    case ActionType::mouse_left_up:
        return synthesizer.button(MouseButton::Left, false);
    case ActionType::mouse_right_down:
        return synthesizer.button(MouseButton::Right, true);
    case ActionType::mouse_right_up:
        return synthesizer.button(MouseButton::Right, false);
    case ActionType::mouse_middle_down:
        return synthesizer.button(MouseButton::Middle, true);
    case ActionType::mouse_middle_up:
        return synthesizer.button(MouseButton::Middle, false);
    case ActionType::mouse_wheel_up:
        return synthesizer.scroll(1);
    case ActionType::mouse_wheel_down:
        return synthesizer.scroll(-1);
    case ActionType::mouse_x1_down:
    case ActionType::mouse_x1_up:
    case ActionType::mouse_x2_down:
    case ActionType::mouse_x2_up:
        // Recorded for the hotkeys; the synthesiser has no side buttons.
        spdlog::warn("Unknown mouse event:{}", plain_text(event.action_type));
        return;
    case ActionType::key_down:
    case ActionType::key_up:
    case ActionType::input:
        return; // of other kinds: never a mouse event's
    }
}

// The key of an event for a synthesiser that plays key codes: the code must
// be a virtual-key code.
KeyStroke key_stroke(const Event& event) {
    const Json& code = event.action[0];
    if (code.is_null()) {
        throw Error("The key " + plain_text(event.action[1]) +
                    " has no key code, which Windows playback needs (was it recorded on another system?)");
    }
    if (!event.key.code || *event.key.code < 0 || *event.key.code > 255) {
        throw Error("A key code must be a virtual-key code from 0 to 255, not " + to_notation(code));
    }
    return {plain_text(event.action[1]), static_cast<std::uint8_t>(*event.key.code), event.key.extended};
}

void play_key(const Event& event, EventWaiter& runner) {
    const PlaybackTarget* target = runner.playback_target();
    if (!event.key.three) {
        throw Error("A key action must be a list of key code, key name and extended flag, not " +
                    to_notation(event.action));
    }
    if (!event.act) {
        spdlog::warn("Unknown keyboard event:{}", plain_text(event.action_type));
        return;
    }
    bool down = false;
    switch (*event.act) {
    case ActionType::key_down:
        down = true;
        break;
    case ActionType::key_up:
        down = false;
        break;
    case ActionType::mouse_move:
    case ActionType::mouse_left_down:
    case ActionType::mouse_left_up:
    case ActionType::mouse_right_down:
    case ActionType::mouse_right_up:
    case ActionType::mouse_middle_down:
    case ActionType::mouse_middle_up:
    case ActionType::mouse_wheel_up:
    case ActionType::mouse_wheel_down:
    case ActionType::mouse_x1_down:
    case ActionType::mouse_x1_up:
    case ActionType::mouse_x2_down:
    case ActionType::mouse_x2_up:
    case ActionType::input:
        return; // of other kinds: never a key event's
    }
    InputSynthesizer& synthesizer = synthesizer_or_throw(target);
    if (synthesizer.plays_key_codes()) {
        synthesizer.key(key_stroke(event), down);
        return;
    }
    if (!event.key.name) {
        throw Error("A key name must be a text, not " + to_notation(event.action[1]));
    }
    const std::string& key_name = *event.key.name;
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

void type_text(const Event& event, const EventWaiter& runner) {
    if (!event.text) {
        throw Error("An input event's action must be a text, not " + to_notation(event.action));
    }
    const std::string_view text = *event.text;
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

void play_extra(const Event& event, const EventWaiter& runner) {
    if (!event.act) {
        spdlog::warn("Unknown extra event:{}", plain_text(event.action_type));
        return;
    }
    switch (*event.act) {
    case ActionType::input:
        return type_text(event, runner);
    case ActionType::mouse_move:
    case ActionType::mouse_left_down:
    case ActionType::mouse_left_up:
    case ActionType::mouse_right_down:
    case ActionType::mouse_right_up:
    case ActionType::mouse_middle_down:
    case ActionType::mouse_middle_up:
    case ActionType::mouse_wheel_up:
    case ActionType::mouse_wheel_down:
    case ActionType::mouse_x1_down:
    case ActionType::mouse_x1_up:
    case ActionType::mouse_x2_down:
    case ActionType::mouse_x2_up:
    case ActionType::key_down:
    case ActionType::key_up:
        return; // of other kinds: never an extra event's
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
    if (!event.kind) {
        return;
    }
    switch (*event.kind) {
    case EventKind::mouse:
        return play_mouse(event, runner.playback_target());
    case EventKind::key:
        return play_key(event, runner);
    case EventKind::extra:
        return play_extra(event, runner);
    }
}

} // namespace reprisa
