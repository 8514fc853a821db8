#include "script/Checks.h"

#include "Util/Notation.h"
#include "script/EventFields.h"
#include "script/ObjectType.h"
#include "script/Parser.h"
#include "script/ScriptNumbers.h"

#include <string_view>

namespace reprisa {
namespace {

bool is_list_of_texts(const Json& value) {
    if (!value.is_array()) {
        return false;
    }
    for (const Json& element : value) {
        if (!element.is_string()) {
            return false;
        }
    }
    return true;
}

// Whether a mouse action of this type does something in playback.
bool plays(ActionType type) {
    switch (type) {
    case ActionType::mouse_move:
    case ActionType::mouse_left_down:
    case ActionType::mouse_left_up:
    case ActionType::mouse_right_down:
    case ActionType::mouse_right_up:
    case ActionType::mouse_middle_down:
    case ActionType::mouse_middle_up:
    case ActionType::mouse_wheel_up:
    case ActionType::mouse_wheel_down:
    case ActionType::key_down:
    case ActionType::key_up:
    case ActionType::input:
        return true;
    case ActionType::mouse_x1_down:
    case ActionType::mouse_x1_up:
    case ActionType::mouse_x2_down:
    case ActionType::mouse_x2_up:
        return false; // the side buttons: playback only moves
    }
    return false;
}

// The position rules of portable playback: every coordinate must land within
// a signed 32-bit position.
bool playable_position(const Json& action) {
    const Position position = Position::read(action);
    if (position.fault != Position::Fault::none) {
        return false;
    }
    const auto in_range = [](const Coordinate& c) {
        switch (c.form) {
        case Coordinate::Form::pixels:
            return pixel_in_range(static_cast<double>(c.pixels));
        case Coordinate::Form::fraction:
            return pixel_in_range(c.fraction * kLargestScreenSide);
        case Coordinate::Form::invalid:
            return false;
        }
        return false;
    };
    return in_range(position.x) && in_range(position.y);
}

// "'EM', 'EK', 'EX'"
std::string event_kind_list() {
    std::string list;
    for (const EventKind kind : kEventKinds) {
        list += (list.empty() ? "'" : ", '") + std::string(event_kind_name(kind)) + "'";
    }
    return list;
}

void check_call(const Json& object, const std::string& where, CheckReport& report) {
    const auto call = object.find("call");
    if (call != object.end() && counts_as_true(*call) && !is_list_of_texts(*call)) {
        report.problem(where, "'call' must be a list of plugin function names, not " + to_notation(*call), "call");
    }
}

void check_attach(const Json& object, const std::string& where, CheckReport& report) {
    const auto attach = object.find("attach");
    if (attach == object.end()) {
        report.problem(where, "a sequence needs 'attach', a list of plugin function names ([] for none)");
    } else if (counts_as_true(*attach) && !is_list_of_texts(*attach)) {
        report.problem(where, "'attach' must be a list of plugin function names, not " + to_notation(*attach),
                       "attach");
    }
}

void check_label(const Json& object, const std::string& where, CheckReport& report) {
    const auto label = object.find("label");
    if (label != object.end() && holds_nan(*label)) {
        report.problem(where,
                       "the label " + to_notation(*label) + " holds NaN, which equals nothing, so no goto reaches it",
                       "label");
    }
}

void check_judge(const Json& object, const std::string& where, CheckReport& report) {
    const auto judge = object.find("judge");
    if (judge == object.end() || !judge->is_string()) {
        report.problem(where, "an if needs 'judge', the name of one plugin function", "judge");
    }
}

// An empty branch is the rule for ending a walk, not a fault; the note says so
// where it may come as a surprise.
void check_branches(const Json& object, const std::string& where, CheckReport& report) {
    for (const char* branch : {"do", "else"}) {
        const auto list = object.find(branch);
        if (list != object.end() && list->is_array() && list->empty()) {
            report.note(where,
                        std::string("'") + branch +
                            "' is empty: it ends the script when taken (inside a sequence, the sequence)",
                        branch);
        }
    }
}

void check_path(const Json& object, const std::string& where, CheckReport& report) {
    const auto path = object.find("path");
    if (path == object.end() || !is_list_of_texts(*path)) {
        report.problem(where, "a subroutine needs 'path', a list of script file paths", "path");
    }
}

// The parser's own reports name an object; the checker shows where it begins.
class LocatingSink : public DiagnosticSink {
public:
    LocatingSink(DiagnosticSink& next, const json5::Locations& locations) : next_(next), locations_(locations) {}

    void report(Diagnostic diagnostic) override {
        if (diagnostic.line == 0 && !diagnostic.where.empty()) {
            if (const auto position = locations_.find(diagnostic.where)) {
                diagnostic.line = position->line;
                diagnostic.column = position->column;
            }
        }
        next_.report(std::move(diagnostic));
    }

private:
    DiagnosticSink& next_;
    const json5::Locations& locations_;
};

// The checks of each type, after those of every object (check_call, check_label).
void check_by_type(ObjectType type, const Json& object, const std::string& where, CheckReport& report) {
    switch (type) {
    case ObjectType::event:
        check_event(object, where, report);
        return;
    case ObjectType::sequence:
        check_attach(object, where, report);
        return;
    case ObjectType::if_:
        check_judge(object, where, report);
        check_branches(object, where, report);
        return;
    case ObjectType::subroutine:
        check_path(object, where, report);
        return;
    case ObjectType::goto_:
    case ObjectType::custom:
        return;
    }
}

} // namespace

void CheckReport::problem(const std::string& where, std::string message, std::string_view member) {
    report(Severity::warning, where, std::move(message), member);
}

void CheckReport::note(const std::string& where, std::string message, std::string_view member) {
    report(Severity::note, where, std::move(message), member);
}

void CheckReport::report(Severity severity, const std::string& where, std::string message, std::string_view member) {
    Diagnostic diagnostic;
    diagnostic.severity = severity;
    diagnostic.path = path_;
    diagnostic.where = where;
    if (locations_ != nullptr) {
        std::string path = where;
        if (!member.empty()) {
            path += (member.front() == '[' ? "" : ".") + std::string(member);
        }
        if (const auto position = locations_->find(path)) {
            diagnostic.line = position->line;
            diagnostic.column = position->column;
        }
    }
    diagnostic.log_level = severity == Severity::note ? spdlog::level::debug : spdlog::level::warn;
    diagnostic.log_lines = {where + ": " + message};
    diagnostic.message = std::move(message);
    sink_.report(std::move(diagnostic));
}

void check_object(const Json& object, const std::string& where, CheckReport& report) {
    check_call(object, where, report);
    check_label(object, where, report);
    const auto type = object.find("type");
    if (type != object.end()) {
        if (const std::optional<ObjectType> object_type = object_type_of(*type)) {
            check_by_type(*object_type, object, where, report);
        }
    }
}

void check_event(const Json& content, const std::string& where, CheckReport& report) {
    bool complete = true;
    for (const char* key : {"delay", "event_type", "action_type", "action"}) {
        if (!content.contains(key)) {
            report.problem(where, std::string("an event needs '") + key + "'");
            complete = false;
        }
    }
    if (!complete) {
        return;
    }
    const Json& delay = content["delay"];
    const Json& event_type = content["event_type"];
    const Json& action_type = content["action_type"];
    const Json& action = content["action"];
    if (const auto problem = delay_problem(delay)) {
        report.problem(where, *problem, "delay");
    }
    const std::optional<EventKind> kind = event_kind_of(event_type);
    if (!kind) {
        report.problem(where,
                       "event_type " + to_notation(event_type) + " is none of " + event_kind_list() +
                           " (upper case), so the event only waits",
                       "event_type");
        return;
    }
    const std::optional<ActionType> type = action_type_of(*kind, action_type);
    const auto unknown_action = [&](const char* kind_word) {
        report.problem(where, std::string("unknown ") + kind_word + " action_type " + to_notation(action_type),
                       "action_type");
    };
    switch (*kind) {
    case EventKind::mouse:
        if (!type || !plays(*type)) {
            unknown_action("mouse");
        }
        if (!playable_position(action)) {
            report.problem(where,
                           "invalid mouse position " + to_notation(action) +
                               ": use two integers (pixels), two fraction texts such as ['0.5%', '0.25%'], "
                               "or [-1, -1]",
                           "action");
        }
        return;
    case EventKind::key: {
        if (!type) {
            unknown_action("keyboard");
        }
        const KeyAction key = KeyAction::read(action);
        if (!key.three) {
            report.problem(where,
                           "a key action must be [key code, key name, extended flag], not " + to_notation(action),
                           "action");
        } else if (!key.name) {
            report.problem(where, "the key name must be a text, not " + to_notation(action[1]), "action[1]");
        } else if (report.unplayable_key_name(*key.name)) {
            report.problem(where,
                           "unknown key name " + to_notation(action[1]) +
                               ": playback here skips this key (see docs/keys.md for the names)",
                           "action[1]");
        }
        return;
    }
    case EventKind::extra:
        if (!type) {
            unknown_action("extra");
        }
        if (!action.is_string()) {
            report.problem(where, "an input event's action must be a text, not " + to_notation(action), "action");
        }
        return;
    }
}

DiagnosticList check_script_file(const QString& path, std::function<bool(std::string_view)> playable_key_name,
                                 StopCheck stop, std::function<bool(std::string_view)> known_function) {
    DiagnosticList diagnostics;
    json5::Locations locations;
    LocatingSink sink(diagnostics, locations);
    ParseOptions options;
    options.sink = &sink;
    options.checks = true;
    options.playable_key_name = std::move(playable_key_name);
    options.locations = &locations;
    options.stop = std::move(stop);
    options.known_function = std::move(known_function);
    parse_script_file(path, options);
    // Playback takes the last value without a word; the author may not know.
    for (const json5::Locations::RepeatedKey& repeated : locations.repeated_keys()) {
        Diagnostic note;
        note.severity = Severity::note;
        note.path = path.toStdString();
        note.line = repeated.position.line;
        note.column = repeated.position.column;
        note.where = repeated.map;
        note.log_level = spdlog::level::debug;
        note.message = "the key " + to_notation(Json(repeated.key)) +
                       " stands more than once in this map; only its last value counts";
        diagnostics.report(std::move(note));
    }
    return diagnostics;
}

} // namespace reprisa
