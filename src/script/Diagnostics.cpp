#include "script/Diagnostics.h"

namespace reprisa {
namespace {

class LogDiagnostics : public DiagnosticSink {
public:
    void report(Diagnostic diagnostic) override {
        if (diagnostic.failure) {
            log_exception(diagnostic.operation, diagnostic.failure);
            return;
        }
        for (const std::string& line : diagnostic.log_lines) {
            spdlog::log(diagnostic.log_level, "{}", line);
        }
    }
};

} // namespace

std::string Diagnostic::to_string() const {
    std::string text = path;
    if (line > 0) {
        text += ':' + std::to_string(line) + ':' + std::to_string(column);
    }
    text += ": ";
    if (!where.empty()) {
        text += where + ": ";
    }
    return text + message;
}

DiagnosticSink& log_diagnostics() {
    static LogDiagnostics sink; // stateless, so any thread may use it
    return sink;
}

bool DiagnosticList::has_problems() const {
    for (const Diagnostic& diagnostic : items) {
        if (diagnostic.is_problem()) {
            return true;
        }
    }
    return false;
}

ScriptError::ScriptError(const std::string& log_message, std::string summary, std::string where)
    : Error(log_message), summary_(std::move(summary)), where_(std::move(where)) {}

} // namespace reprisa
