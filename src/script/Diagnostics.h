#pragma once

#include "Util/Log.h"

#include <cstddef>
#include <exception>
#include <string>
#include <vector>

namespace reprisa {

// A note is worth logging but is no fault of the file (a legacy file falling
// back to its grammar); warnings and errors fail a check.
enum class Severity { note, warning, error };

// One thing the parser or a check found in a script file.
struct Diagnostic {
    Severity severity = Severity::error;
    std::string path;
    // 1-based; 0 when not known.
    std::size_t line = 0;
    std::size_t column = 0;
    // The object's place in the document ("scripts[2].do[0]", "[3]"); empty for the whole file.
    std::string where;
    // What is wrong, said to the file's author.
    std::string message;

    // What the player logs: every line at log_level; or, when `failure` is
    // set, one ERROR record of `operation` failing, with the failure's trace.
    spdlog::level::level_enum log_level = spdlog::level::err;
    std::vector<std::string> log_lines;
    std::string operation;
    std::exception_ptr failure;

    bool is_problem() const { return severity != Severity::note; }
    // "path:line:column: where: message", leaving out what is not known.
    std::string to_string() const;
};

// Where a parse sends its diagnostics, one at a time as they are found.
class DiagnosticSink {
public:
    virtual ~DiagnosticSink() = default;
    virtual void report(Diagnostic diagnostic) = 0;
};

// The player's sink: logs each diagnostic at once with its log lines.
DiagnosticSink& log_diagnostics();

// Keeps the diagnostics in the order they came.
class DiagnosticList : public DiagnosticSink {
public:
    std::vector<Diagnostic> items;

    void report(Diagnostic diagnostic) override { items.push_back(std::move(diagnostic)); }
    bool has_problems() const;
};

// A script that breaks the grammar. what() is the log's wording; summary()
// says the same to the file's author, about the object at where().
class ScriptError : public Error {
public:
    ScriptError(const std::string& log_message, std::string summary, std::string where = {});
    const std::string& summary() const { return summary_; }
    const std::string& where() const { return where_; }

private:
    std::string summary_;
    std::string where_;
};

} // namespace reprisa
