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

void play_mouse(const Event& event, const PlaybackTarget* target) {
    const Position& position = event.position;
    if (position.fault != Position::Fault::none) {
        throw Error(position.fault_message(event.action));
    }
    InputSynthesizer& synthesizer = synthesizer_or_throw(target);
    if (!position.stays) {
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
    if (!event.key.name) {
        throw Error("A key name must be a text, not " + to_notation(event.action[1]));
    }
    InputSynthesizer& synthesizer = synthesizer_or_throw(target);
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
    if (text.empty()) {
        return;
    }
    InputSynthesizer& synthesizer = synthesizer_or_throw(runner.playback_target());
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
