#pragma once

#include "runner/RunObserver.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace reprisa {

class DesktopView;

// One script's pass as a report shows it.
struct PassResult {
    enum class Outcome { passed, failed, stopped, not_run };
    Outcome outcome = Outcome::passed;
    std::int64_t pass = 1; // counted from 1
    // The case of an endless run's passes beyond the report's limit stands
    // for all of them, from `pass` to `last_pass`; 0: one pass.
    std::int64_t last_pass = 0;
    std::int64_t failed_passes = 0;
    double seconds = 0;
    // A failure: the error line as logged, and the failing object's place.
    std::string message;
    std::string place;                // "FILE:LINE:COLUMN", or the file alone, or empty
    std::string where;                // "scripts[2].events[0]", or empty
    std::vector<std::string> details; // further failures of the pass, plugins' troubles
    std::vector<std::string> screenshots;
};

struct ScriptResult {
    std::string path;
    std::vector<PassResult> passes;
};

// The results of the whole run, in command-line order, one entry per
// script given (a script given twice is two entries).
struct RunResults {
    std::vector<ScriptResult> scripts;
    std::string started_at; // ISO 8601, UTC
    double seconds = 0;
};

// JUnit XML: a test suite per script, a test case per pass.
std::string junit_xml(const RunResults& results);
// The same as JSON.
std::string results_json(const RunResults& results);

// Collects the results while the runner plays (on its thread) and takes a
// picture of the screen at each failure. Read on the main thread only once
// the runner has finished.
class RunReport final : public RunObserver {
public:
    RunReport(const QStringList& scripts, std::int64_t run_times);
    // Where pictures are taken from and saved (`screenshots` empty: none).
    // Before the run starts.
    void use_desktop(std::shared_ptr<DesktopView> desktop, QString screenshots);

    void script_started(const QString& path) override;
    void script_unreadable(const std::string& message) override;
    void pass_started(std::int64_t pass) override;
    void pass_ended(bool reached_end, bool failed, bool stopped) override;
    void script_ended() override;
    void step_failed(const JsonObject& node, std::exception_ptr failure) override;
    void plugin_trouble(const JsonObject* node, const std::string& line) override;

    // The results so far, with the scripts the run never reached.
    RunResults results() const;
    // Whether a picture that was due could not be taken or written.
    bool screenshot_failed() const { return screenshot_failed_; }

private:
    void add_failure(std::string message, const JsonObject* node);
    void take_screenshot(PassResult& pass, const JsonObject* node);

    QStringList scripts_;
    std::int64_t run_times_;
    QString screenshots_;
    std::shared_ptr<DesktopView> desktop_;
    std::chrono::steady_clock::time_point run_start_;
    std::string started_at_;

    std::vector<ScriptResult> done_;
    std::optional<ScriptResult> script_;
    std::optional<PassResult> pass_;
    std::chrono::steady_clock::time_point pass_start_;
    bool run_failed_ = false; // the runner's failure flag as last seen
    std::string unreadable_;  // why the current script could not be read
    std::vector<std::string> shot_names_;
    bool screenshot_failed_ = false;
    bool screenshot_said_ = false;
};

} // namespace reprisa
