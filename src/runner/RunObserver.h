#pragma once

#include <QString>

#include <cstdint>
#include <exception>
#include <string>

namespace reprisa {

struct JsonObject;

// Told what a run does, for reports of its results. Called on the runner's
// thread only. Scripts and passes are those of the run's own list; what a
// subroutine plays counts as part of the pass that called it.
class RunObserver {
public:
    virtual ~RunObserver() = default;

    virtual void script_started(const QString& path) = 0;
    // The script could not be read, parsed or linked (a sub-script too):
    // `message` is the error line as logged.
    virtual void script_unreadable(const std::string& message) = 0;
    virtual void pass_started(std::int64_t pass) = 0;
    // failed: the run counts a failure now (failures are kept for the run);
    // stopped: a stop ended the pass or came during it.
    virtual void pass_ended(bool reached_end, bool failed, bool stopped) = 0;
    virtual void script_ended() = 0;
    // An object failed while it played; `failure` is what escaped from it.
    virtual void step_failed(const JsonObject& node, std::exception_ptr failure) = 0;
    // A plugin met trouble while `node` ran (a function failed, or it logged
    // an error or warning, such as a wait that ran out): `line` as logged.
    virtual void plugin_trouble(const JsonObject* node, const std::string& line) = 0;
};

} // namespace reprisa
