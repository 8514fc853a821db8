#pragma once

#include "runner/ScriptWalk.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>

namespace reprisa {

class Event;

// Plays the selected script for the main window. Created and started on the
// GUI thread, one per launch; run() and everything it calls (plugin functions
// included) run on its own thread. It reports only through its signals, which
// reach the window queued. `stopping` and `eventPause` are written on the GUI
// thread and read here; both are atomic.
class WindowRunner : public QThread, public ScriptWalk {
    Q_OBJECT
public:
    // script_path: the selected script's full path, empty when none is
    // selected; runtimes: passes per script, 0 for endless.
    WindowRunner(QString script_path, int runtimes);

    // Asks the runner to rest before its next object.
    void set_pause();
    // Ends a pause and cuts short any wait in progress.
    void resume();
    // Asks the run to end at its next object or pass. Takes effect before it
    // returns; wake the runner afterwards with resume(), so that the woken
    // runner finds it.
    void stop();
    // The pause point before every object.
    void wait_if_pause();
    void run_script_from_path(const QString& script_path);

    // Every delay divided by `speed` (0 < speed <= 100); set before start().
    void sleep(double msecs) override;
    double speed = 1.0;

    // The fewest milliseconds between two progress reports.
    static constexpr int kProgressIntervalMs = 100;

    std::atomic<bool> eventPause{false};
    // Set by stop(): the run ends, and a plugin function that never returns ends.
    std::atomic<bool> stopping{false};
    const QString script_path;
    const int runtimes;

    // The status texts of a run's end besides "finished".
    static constexpr const char* kStoppedText = "broken";
    static constexpr const char* kParseFailedText = "failed: the script could not be read, see the log view";
    static constexpr const char* kRunFailedText = "failed: script run failed, please check your log file";

signals:
    // One more line for the window's log view.
    void logSignal(const QString& text);
    // The status line's new text: the script and pass playing, how the run ended.
    void statusTextSignal(const QString& text);
    // True when the script begins to play, false once it has played.
    void playingSignal(bool playing);
    // The run has ended; false when a script could not be read or failed.
    void endedSignal(bool succeeded);
    void playtuneSignal(const QString& filename);
    // How far the current pass is: events played of its events, the pass of
    // the run count (0: endless), and milliseconds played of the sum of its
    // events' delays. At most one every kProgressIntervalMs.
    void progressSignal(int step, int steps, qint64 pass, int passes, qint64 elapsed_ms, qint64 total_ms);

protected:
    void run() override;

    int pass_count() const override { return runtimes; }
    bool stop_requested() const override { return stopping.load(); }
    void before_object() override { wait_if_pause(); }
    void on_script_start(const QString& path) override;
    void on_parse_failed(const std::string& message) override;
    void on_parsed(const JsonObject* head) override;
    bool on_pass_start(std::int64_t pass) override;
    bool on_pass_end(bool reached_end) override;
    void on_script_end(const QString& path) override;
    void on_event(const Event& event) override;
    void on_attach_failed(const Json& attach, std::exception_ptr failure) override;
    void play_subroutine(const QStringList& paths) override;

private:
    // Per script being played (sub-scripts nest): runner thread only.
    struct ScriptRun {
        QString running_text;
        bool interrupted = false;
        bool parse_failed = false;
        // The pass's events and the sum of their delays; how far it is.
        int steps = 0;
        double total_ms = 0;
        int step = 0;
        std::int64_t pass = 0;
        QElapsedTimer pass_clock;
        // Whether the run had failed before this script began: a failure
        // after it is this script's (or one of its sub-scripts').
        bool failed_before = false;
    };
    ScriptRun* current_ = nullptr;
    QElapsedTimer since_progress_; // runner thread only
    void report_progress();
};

} // namespace reprisa
