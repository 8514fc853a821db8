#pragma once

#include "Event/EventWaiter.h"
#include "Plugin/PluginHost.h"
#include "runner/Global.h"
#include "runner/RunObserver.h"
#include "Util/Json.h"
#include "script/Parser.h"

#include <QString>
#include <QStringList>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace reprisa {

class Event;

// The pause, timed sleep and wake primitive shared by every runner. The mutex
// and wait condition are process-wide; the mutex is held only while a wait
// begins or a wake is sent.
class RunScriptMeta : public EventWaiter {
public:
    void pause();
    // Waits until woken or until msecs (truncated toward zero) have passed;
    // values below 1 do not wait.
    void sleep(double msecs) override;
    void resume();
    // Waits the time on the shared wait condition unless a stop comes first;
    // false when a stop ended it. Wake-ups that are no stop (a resume) go on
    // waiting. Plugins wait through it.
    bool wait_unless_stopped(std::chrono::milliseconds length);

protected:
    // sleep() with the truncated delay divided by speed (> 0).
    void sleep_scaled(double msecs, double speed);
    // Tested under the shared mutex just before a timed wait begins: a stop
    // sent between the caller's last look and the wait is not lost.
    virtual bool interrupt_wait() const { return false; }
};

// What a script means when it plays: the pass loop over a file, the walk along
// a chain and each object's meaning. Both runners play through this one walk;
// what differs between them (how a stop is seen, what is reported where) are
// the hooks below. Everything here runs on the runner's thread.
class RunScriptWalk : public RunScriptMeta {
public:
    // One walk from head_object; true when it reached the end of its chain,
    // false when a stop cut it short, no value when it failed. The attach
    // functions of `sequence` are called before each object.
    std::optional<bool> run_script_from_objects(JsonObject* head_object,
                                                const std::optional<Json>& attach = std::nullopt,
                                                JsonObject* sequence = nullptr);
    // Performs one node; gives its successor, or none when the node failed.
    JsonObject* run_object(JsonObject* json_object);

    static constexpr int kMaxSubroutineDepth = 32;

    // How long an endless run rests after a pass that played no event (an
    // empty or unreadable script, a chain that fails at once), so that it
    // does not spin; a stop still ends the rest at once.
    std::chrono::milliseconds idle_pass_rest{1000};

    // Where this runner's events play; set before the run starts.
    PlaybackTarget playback;
    // Told of scripts, passes and failures for a report; none: no report.
    // Set before the run starts.
    RunObserver* observer = nullptr;
    const PlaybackTarget* playback_target() const override { return &playback; }

    // A script could not be read or parsed, or a walk ended on an error.
    // Written by the runner thread; read once it has finished.
    bool failed() const { return failed_.load(); }
    // A script of the run could not be read (or linked): the whole run ends
    // there, whatever its pass count, rather than repeat the failure.
    bool read_failed() const { return read_failed_.load(); }

protected:
    // Parses one file and plays its passes. Failures inside the walk are
    // caught there; anything else escapes to the caller.
    void play_script(const QString& path);
    // Thread set-up at the start of run().
    static void prepare_runner_thread();
    // Gives back every key and button the run left held, whatever ended it.
    void release_held_input();
    // What plugins reach during this run: the playback's desktop and screen, and this runner's wait.
    PluginHost make_plugin_host();

    bool interrupt_wait() const override { return stop_requested(); }
    void note_unplayable() override { failed_ = true; }

    virtual int pass_count() const = 0;
    bool stop_requested() const override = 0;
    virtual void before_object() {}
    virtual void on_script_start(const QString& path) = 0;
    virtual void on_parse_failed(const std::string& /*message*/) {}
    // The chain a script's passes walk, once it is parsed.
    virtual void on_parsed(const JsonObject* /*head*/) {}
    // False leaves the pass loop before the pass. Counted in 64 bits: an
    // endless run at thousands of passes a second outlasts 32.
    virtual bool on_pass_start(std::int64_t pass) = 0;
    // reached_end: the walk got to the end of its chain (no stop, no failure).
    // False leaves the pass loop.
    virtual bool on_pass_end(bool reached_end) = 0;
    virtual void on_script_end(const QString& path) = 0;
    virtual void on_event(const Event& /*event*/) {}
    // A failing attach group call; the default ends the walk with the failure.
    virtual void on_attach_failed(const Json& attach, std::exception_ptr failure);
    // Plays the scripts of a subroutine, all passes of each.
    virtual void play_subroutine(const QStringList& paths) = 0;
    // Whether the process ends once the script now ending has played: its
    // nodes are then left for the system to take back with the process, which
    // is quicker than freeing a long script node by node.
    virtual bool ends_process(std::size_t /*scripts_played*/) const { return false; }

private:
    void run_subroutine(const Json& paths);

    int subroutine_depth_ = 0;
    std::size_t scripts_played_ = 0;  // outside subroutines; runner thread only
    std::uint64_t events_played_ = 0; // runner thread only

    // The object playing now, for what the observer is told; runner thread only.
    const JsonObject* current_object_ = nullptr;

protected:
    std::atomic<bool> failed_{false};
    std::atomic<bool> read_failed_{false};
};

// Set by the stop-key handler on the main thread and by the signal watcher,
// read by the runner thread (and by the reader of a script it parses).
struct StopFlag {
    std::atomic<bool> value{false};
};

// Plays scripts from the command line. Lives on the main thread; run() and
// everything it calls run on its own thread. Only `flag` is shared.
class RunScriptCMDClass : public QThread, public RunScriptWalk {
    Q_OBJECT
public:
    RunScriptCMDClass(QStringList script_path, int run_times, StopFlag& flag, QObject* parent = nullptr);

    // Every delay divided by `speed`; set before start().
    void sleep(double msecs) override;

    void run_script_from_path(const QStringList& paths);

    QStringList script_path;
    int run_times;
    StopFlag& flag;
    double speed = 1.0;
    // Whether the process ends when the run does (the player's own run); set
    // before start().
    bool process_ends_with_run = false;
    // Whether the run loads the plugins before it plays, so that a stop ends a
    // plugin that loads without end; set before start().
    bool load_plugins = false;

    // True once run() has returned. Read after wait(), it also orders the
    // run's last writes (to the synthesiser it shares) before the reader in a
    // way the thread sanitizer sees, which QThread::wait's is not.
    bool run_ended() const { return run_ended_.load(std::memory_order_acquire); }

protected:
    void run() override;

    int pass_count() const override { return run_times; }
    bool stop_requested() const override { return flag.value.load(); }
    void on_script_start(const QString& path) override;
    bool on_pass_start(std::int64_t pass) override;
    bool on_pass_end(bool reached_end) override;
    void on_script_end(const QString& path) override;
    void play_subroutine(const QStringList& paths) override { run_script_from_path(paths); }
    bool ends_process(std::size_t scripts_played) const override {
        return process_ends_with_run && scripts_played == static_cast<std::size_t>(script_path.size());
    }

private:
    std::atomic<bool> run_ended_{false};
};

// Plays the selected script for the main window. Created and started on the
// GUI thread, one per launch; run() and everything it calls (plugin functions
// included) run on its own thread. It reports only through its signals, which
// reach the window queued. `state` and `eventPause` are written on the GUI
// thread and read here; both are atomic.
class RunScriptClass : public QThread, public RunScriptWalk {
    Q_OBJECT
public:
    // script_path: the selected script's full path, empty when none is
    // selected; runtimes: passes per script, 0 for endless.
    RunScriptClass(QString script_path, int runtimes);

    // Asks the runner to rest before its next object.
    void set_pause();
    // Ends a pause and cuts short any wait in progress.
    void resume();
    // The pause point before every object.
    void wait_if_pause();
    void run_script_from_path(const QString& script_path);

    // Every delay divided by `speed` (0 < speed <= 100); set before start().
    void sleep(double msecs) override;
    double speed = 1.0;

    // The fewest milliseconds between two progress reports.
    static constexpr int kProgressIntervalMs = 100;

    std::atomic<bool> eventPause{false};
    std::atomic<State> state{RUNNING};
    // True once the state is IDLE: a plugin function that never returns ends.
    std::atomic<bool> stopping{false};
    const QString script_path;
    const int runtimes;

    // The status texts of a run's end besides "finished".
    static constexpr const char* kStoppedText = "broken";
    static constexpr const char* kParseFailedText = "failed: the script could not be read, see the log view";
    static constexpr const char* kRunFailedText = "failed: script run failed, please check your log file";

public slots:
    void update_state(State state);

signals:
    void logSignal(const QString& text);
    void tnumrdSignal(const QString& text);
    void btnSignal(bool enabled);
    void statusSignal(bool succeed);
    void playtuneSignal(const QString& filename);
    // How far the current pass is: events played of its events, the pass of
    // the run count (0: endless), and milliseconds played of the sum of its
    // events' delays. At most one every kProgressIntervalMs.
    void progressSignal(int step, int steps, qint64 pass, int passes, qint64 elapsed_ms, qint64 total_ms);

protected:
    void run() override;

    int pass_count() const override { return runtimes; }
    bool stop_requested() const override { return state.load() == IDLE; }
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
