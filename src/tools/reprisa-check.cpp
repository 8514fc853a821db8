// reprisa-check: reads script files as the player does and lists what would not
// play as written. Needs no display and no plugins: it only reads and links.

#include "Event/UniversalEvents.h"
#include "Plugin/Manager.h"
#include "Util/Json.h"
#include "Util/Json5.h"
#include "Util/Log.h"
#include "Util/Notation.h"
#include "script/Parser.h"

#include <QByteArrayView>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <spdlog/sinks/base_sink.h>

#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace reprisa {
namespace {

// One finding; `line` is set for syntax errors only.
struct Problem {
    std::size_t line = 0;
    std::size_t column = 0;
    std::string message;
};

// ---- Reading ----------------------------------------------------------------

std::optional<std::string> gbk_text(const std::string& bytes, std::string& failure) {
    try {
        return reprisa::gbk_to_utf8(bytes);
    } catch (const std::exception& error) {
        failure = error.what();
        return std::nullopt;
    }
}

Problem syntax_problem(const json5::SyntaxError& error, const char* note = "") {
    // The reader's message starts with the position, which the output shows already.
    std::string message = error.what();
    const std::string position =
        "Syntax error at line " + std::to_string(error.line()) + ", column " + std::to_string(error.column()) + ": ";
    if (message.rfind(position, 0) == 0) {
        message = "syntax error: " + message.substr(position.size());
    }
    return {error.line(), error.column(), message + note};
}

// Reads like the player: UTF-8 first, then GBK. When both fail, the error shown
// is the one of the encoding the file is actually in.
std::optional<Json> read_document(const QString& path, Problem& problem) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        problem.message = "cannot open the file: " + file.errorString().toStdString();
        return std::nullopt;
    }
    const QByteArray raw = file.readAll();
    std::string bytes(raw.constData(), static_cast<std::size_t>(raw.size()));
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) {
        bytes.erase(0, 3);
    }
    std::optional<json5::SyntaxError> utf8_error;
    try {
        return json5::parse(bytes);
    } catch (const json5::SyntaxError& error) {
        utf8_error = error;
    }
    std::string failure;
    const std::optional<std::string> converted = gbk_text(bytes, failure);
    if (converted) {
        try {
            return json5::parse(*converted);
        } catch (const json5::SyntaxError& error) {
            if (!QByteArrayView(raw).isValidUtf8()) {
                problem = syntax_problem(error, " (read as GBK)");
                return std::nullopt;
            }
        }
    }
    if (QByteArrayView(raw).isValidUtf8()) {
        problem = syntax_problem(*utf8_error);
    } else {
        problem.message = failure;
    }
    return std::nullopt;
}

// ---- Checks -----------------------------------------------------------------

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

const std::set<std::string> kMouseActions = {
    "mouse move",        "mouse left down", "mouse left up",  "mouse right down", "mouse right up",
    "mouse middle down", "mouse middle up", "mouse wheel up", "mouse wheel down",
};

// The position rules of portable playback.
bool playable_position(const Json& position) {
    if (!position.is_array() || position.size() != 2) {
        return false;
    }
    const Json& x = position[0];
    const Json& y = position[1];
    if (x.is_number_integer() || y.is_number_integer()) {
        // Beside an integer, the other coordinate is pixels or a fraction number;
        // either must land within a signed 32-bit position (a fraction on a
        // screen side of up to 2^15 pixels).
        const auto in_range = [](const Json& c) {
            return c.is_number_integer() ? pixel_in_range(c.get<double>())
                                         : c.is_number_float() && pixel_in_range(c.get<double>() * 32768.0);
        };
        return in_range(x) && in_range(y);
    }
    return x.is_string() && parse_fraction_text(x.get<std::string>()) && y.is_string() &&
           parse_fraction_text(y.get<std::string>());
}

class ScriptCheck {
public:
    explicit ScriptCheck(std::vector<Problem>& problems) : problems_(problems) {}

    void check_current(const Json& document) {
        check_list(document["scripts"], "scripts", "the script plays nothing");
        for (const auto& [label, places] : labels_) {
            if (places.size() > 1) {
                std::string list;
                for (const auto& place : places) {
                    list += (list.empty() ? "" : ", ") + place;
                }
                report("label " + to_notation(label) + " stands on more than one object: " + list +
                       "; a goto reaches only one of them");
            }
        }
        for (const auto& [label, place] : gotos_) {
            if (holds_nan(label) || labels_.find(label) == labels_.end()) {
                report(place + ": goto to the label " + to_notation(label) + ", which no object bears");
            }
        }
    }

    void check_legacy(const Json& document) {
        for (std::size_t i = 0; i < document.size(); ++i) {
            const Json& entry = document[i];
            const std::string where = "[" + std::to_string(i) + "]";
            if (!entry.is_array() || entry.size() < 4 || !entry[1].is_string() || !entry[2].is_string()) {
                report(where +
                       ": a legacy entry must be a list of delay, event type (a text), action type (a text) "
                       "and action, not " +
                       to_notation(entry) + "; the file does not play");
                continue;
            }
            Json content = Json::object();
            content["delay"] = entry[0];
            content["event_type"] = QString::fromStdString(entry[1].get<std::string>()).toUpper().toStdString();
            content["action_type"] = QString::fromStdString(entry[2].get<std::string>()).toLower().toStdString();
            content["action"] = entry[3];
            check_event(content, where);
        }
    }

private:
    void report(std::string message) { problems_.push_back({0, 0, std::move(message)}); }

    // `consequence` tells what is lost when an object makes the whole list fail.
    void check_list(const Json& list, const std::string& where, const std::string& consequence) {
        if (!list.is_array()) {
            report(where + " must be a list of script objects, not " + to_notation(list) + "; " + consequence);
            return;
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            check_object(list[i], where + "[" + std::to_string(i) + "]", consequence);
        }
    }

    void check_object(const Json& object, const std::string& where, const std::string& consequence) {
        const auto fails_list = [&](const std::string& message) {
            report(where + ": " + message + "; " + consequence);
        };
        if (!object.is_object()) {
            fails_list("a script object must be a map, not " + to_notation(object));
            return;
        }
        const auto label = object.find("label");
        if (label != object.end() && holds_nan(*label)) {
            report(where + ": the label " + to_notation(*label) +
                   " holds NaN, which equals nothing, so no goto reaches it");
        } else if (label != object.end() && !label->is_null()) {
            labels_[*label].push_back(where);
        }
        const Json call = object.value("call", Json());
        if (counts_as_true(call) && !is_list_of_texts(call)) {
            report(where + ": 'call' must be a list of plugin function names, not " + to_notation(call));
        }

        const auto type_key = object.find("type");
        if (type_key == object.end()) {
            fails_list("the object has no 'type'");
            return;
        }
        const std::string type = type_key->is_string() ? type_key->get<std::string>() : "";
        if (type == "event") {
            check_event(object, where);
        } else if (type == "sequence") {
            const auto attach = object.find("attach");
            if (attach == object.end()) {
                report(where + ": a sequence needs 'attach', a list of plugin function names ([] for none)");
            } else if (counts_as_true(*attach) && !is_list_of_texts(*attach)) {
                report(where + ": 'attach' must be a list of plugin function names, not " + to_notation(*attach));
            }
            if (!object.contains("events")) {
                fails_list("a sequence needs 'events'");
            } else {
                check_list(object["events"], where + ".events", "the sequence at " + where + " plays nothing");
            }
        } else if (type == "if") {
            const auto judge = object.find("judge");
            if (judge == object.end() || !judge->is_string()) {
                report(where + ": an if needs 'judge', the name of one plugin function");
            }
            for (const char* branch : {"do", "else"}) {
                if (!object.contains(branch)) {
                    fails_list(std::string("an if needs '") + branch + "' (it may be [])");
                } else {
                    check_list(object[branch], where + "." + branch,
                               std::string("taking the '") + branch + "' branch ends the walk at " + where);
                }
            }
        } else if (type == "goto") {
            const auto tolabel = object.find("tolabel");
            if (tolabel == object.end()) {
                fails_list("a goto needs 'tolabel'");
            } else {
                gotos_.emplace_back(*tolabel, where);
            }
        } else if (type == "subroutine") {
            const auto path = object.find("path");
            if (path == object.end() || !is_list_of_texts(*path)) {
                report(where + ": a subroutine needs 'path', a list of script file paths");
            }
        } else if (type != "custom") {
            fails_list("unknown type " + to_notation(*type_key) +
                       " (expected 'event', 'sequence', 'if', 'goto', 'subroutine' or 'custom')");
        }
    }

    void check_event(const Json& content, const std::string& where) {
        bool complete = true;
        for (const char* key : {"delay", "event_type", "action_type", "action"}) {
            if (!content.contains(key)) {
                report(where + ": an event needs '" + key + "'");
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
            report(where + ": " + *problem);
        }
        const auto unknown_action = [&](const char* kind) {
            report(where + ": unknown " + kind + " action_type " + to_notation(action_type));
        };
        if (event_type == "EM") {
            if (!action_type.is_string() || kMouseActions.count(action_type.get<std::string>()) == 0) {
                unknown_action("mouse");
            }
            if (!playable_position(action)) {
                report(where + ": invalid mouse position " + to_notation(action) +
                       ": use two integers (pixels), two fraction texts such as ['0.5%', '0.25%'], or [-1, -1]");
            }
        } else if (event_type == "EK") {
            if (action_type != "key down" && action_type != "key up") {
                unknown_action("keyboard");
            }
            if (!action.is_array() || action.size() != 3 || !action[1].is_string()) {
                report(where + ": a key action must be [key code, key name, extended flag], not " +
                       to_notation(action));
            }
        } else if (event_type == "EX") {
            if (action_type != "input") {
                unknown_action("extra");
            }
            if (!action.is_string()) {
                report(where + ": an input event's action must be a text, not " + to_notation(action));
            }
        } else {
            report(where + ": event_type " + to_notation(event_type) +
                   " is none of 'EM', 'EK', 'EX' (upper case), so the event only waits");
        }
    }

    std::vector<Problem>& problems_;
    std::map<Json, std::vector<std::string>> labels_; // label -> where it stands
    std::vector<std::pair<Json, std::string>> gotos_; // tolabel, where the goto stands
};

// Keeps the first line of every WARNING and ERROR record the parser logs.
class ProblemSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<std::string> lines;

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        if (msg.level >= spdlog::level::warn) {
            const std::string payload(msg.payload.data(), msg.payload.size());
            lines.push_back(payload.substr(0, payload.find('\n')));
        }
    }
    void flush_() override {}
};

// The player's own reading of a document the checks found clean: anything it
// still logs, or a grammar it refuses, is reported as it says it.
void link_as_the_player(const Json& document, std::vector<Problem>& problems) {
    auto sink = std::make_shared<ProblemSink>();
    const auto previous = spdlog::default_logger();
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("reprisa-check", sink));
    try {
        ScriptParser::parse_document(document);
    } catch (const std::exception&) {
        try {
            LegacyParser::parse_document(document);
        } catch (const std::exception& error) {
            sink->lines.push_back(error.what());
        }
    }
    spdlog::set_default_logger(previous);
    for (auto& line : sink->lines) {
        problems.push_back({0, 0, std::move(line)});
    }
}

std::vector<Problem> check_file(const QString& path) {
    std::vector<Problem> problems;
    Problem unreadable;
    const std::optional<Json> document = read_document(path, unreadable);
    if (!document) {
        problems.push_back(unreadable);
        return problems;
    }
    ScriptCheck check(problems);
    if (document->is_object() && document->contains("scripts")) {
        check.check_current(*document);
    } else if (document->is_array()) {
        check.check_legacy(*document);
    } else if (document->is_object()) {
        problems.push_back({0, 0, "the document is a map without the key 'scripts'"});
    } else {
        problems.push_back(
            {0, 0,
             "the document must be a map with the key 'scripts' or a legacy list, not " + to_notation(*document)});
    }
    if (problems.empty()) {
        link_as_the_player(*document, problems);
    }
    return problems;
}

void print(const QString& path, const Problem& problem) {
    std::cout << path.toStdString();
    if (problem.line > 0) {
        std::cout << ':' << problem.line << ':' << problem.column;
    }
    std::cout << ": " << problem.message << '\n';
}

} // namespace
} // namespace reprisa

namespace {

int run(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("reprisa-check");
    // Nothing but our own output: the parser's records are collected, not shown.
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("reprisa-check"));

    QCommandLineParser parser;
    parser.setApplicationDescription("Checks Reprisa script files: reads each as the player does and lists what "
                                     "would not play as written.");
    parser.addHelpOption();
    const QCommandLineOption dump("dump", "Only read FILE and print its document as JSON.");
    parser.addOption(dump);
    parser.addPositionalArgument("FILE", "Script files to check.", "FILE...");

    const auto usage_error = [&](const QString& message) {
        std::cerr << message.toStdString() << "\n\n" << parser.helpText().toStdString();
        return 2;
    };
    if (!parser.parse(QCoreApplication::arguments())) {
        return usage_error(parser.errorText());
    }
    if (parser.isSet("help")) {
        std::cout << parser.helpText().toStdString();
        return 0;
    }
    const QStringList files = parser.positionalArguments();
    if (files.isEmpty()) {
        return usage_error("No script file given.");
    }

    if (parser.isSet(dump)) {
        if (files.size() != 1) {
            return usage_error("--dump takes exactly one file.");
        }
        reprisa::Problem problem;
        const std::optional<reprisa::Json> document = reprisa::read_document(files[0], problem);
        if (!document) {
            reprisa::print(files[0], problem);
            return 1;
        }
        std::cout << reprisa::json5::write(*document) << '\n';
        return 0;
    }

    int status = 0;
    for (const QString& file : files) {
        const std::vector<reprisa::Problem> problems = reprisa::check_file(file);
        for (const auto& problem : problems) {
            reprisa::print(file, problem);
        }
        if (problems.empty()) {
            std::cout << file.toStdString() << ": ok\n";
        } else {
            status = 1;
        }
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "reprisa-check: " << error.what() << '\n';
        return 1;
    }
}
