#pragma once

#include "Util/Json.h"
#include "script/Diagnostics.h"

#include <QString>

#include <string>

namespace reprisa {

// Where the checks of one file report.
class CheckReport {
public:
    CheckReport(DiagnosticSink& sink, std::string path) : sink_(sink), path_(std::move(path)) {}

    // A WARNING about the object at `where`.
    void problem(const std::string& where, std::string message);

private:
    DiagnosticSink& sink_;
    std::string path_;
};

// What only playing a script would find out (keys that playing needs, event
// fields and positions), checked without playing. The parser runs these on
// every object it links when it is asked to check. A new check is a function
// added to the table in Checks.cpp.
void check_object(const Json& object, const std::string& where, CheckReport& report);

// The fields of one event, a legacy entry's too.
void check_event(const Json& content, const std::string& where, CheckReport& report);

// What reprisa-check reports for a file: everything the player's parser
// reports, with the checks above.
DiagnosticList check_script_file(const QString& path);

} // namespace reprisa
