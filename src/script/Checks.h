#pragma once

#include "Util/Json.h"
#include "Util/Json5.h"
#include "Util/StopCheck.h"
#include "script/Diagnostics.h"

#include <QString>

#include <functional>
#include <string>
#include <string_view>

namespace reprisa {

// Where the checks of one file report.
class CheckReport {
public:
    // playable_key_name: whether playback presses a key for a name; none leaves
    // key names unchecked.
    // locations: where the document's values begin; none leaves reports without
    // line and column.
    CheckReport(DiagnosticSink& sink, std::string path, std::function<bool(std::string_view)> playable_key_name = {},
                const json5::Locations* locations = nullptr)
        : sink_(sink), path_(std::move(path)), playable_key_name_(std::move(playable_key_name)), locations_(locations) {
    }

    // A WARNING about the object at `where`; `member` names the part of it the
    // message is about ("delay", "action[1]"), whose line and column it gets.
    void problem(const std::string& where, std::string message, std::string_view member = {});
    // Worth knowing, but no fault of the file.
    void note(const std::string& where, std::string message, std::string_view member = {});
    bool unplayable_key_name(std::string_view name) const { return playable_key_name_ && !playable_key_name_(name); }

private:
    void report(Severity severity, const std::string& where, std::string message, std::string_view member);

    DiagnosticSink& sink_;
    std::string path_;
    std::function<bool(std::string_view)> playable_key_name_;
    const json5::Locations* locations_;
};

// What only playing a script would find out (keys that playing needs, event
// fields and positions), checked without playing. The parser runs these on
// every object it links when it is asked to check. A new check is a function
// called for its object type in check_by_type (Checks.cpp).
void check_object(const Json& object, const std::string& where, CheckReport& report);

// The fields of one event, a legacy entry's too.
void check_event(const Json& content, const std::string& where, CheckReport& report);

// What reprisa-check reports for a file: everything the player's parser
// reports, with the checks above; key names against `playable_key_name` when
// given. Reports about an object carry the line and column where it begins.
// A stop (`stop` true) ends the check with Stopped. With `known_function`,
// plugin function names that it does not know are errors, as for the player.
DiagnosticList check_script_file(const QString& path, std::function<bool(std::string_view)> playable_key_name = {},
                                 StopCheck stop = {}, std::function<bool(std::string_view)> known_function = {});

} // namespace reprisa
