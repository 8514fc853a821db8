#pragma once

#include "Event/EventWaiter.h"
#include "Plugin/PluginHost.h"
#include "Util/Json.h"
#include "script/Parser.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace reprisa {

class Event;

// The pause, timed sleep and wake primitive shared by every runner. The mutex
// and wait condition are process-wide; the mutex is held only while a wait
// begins or a wake is sent.
class RunnerWait : public EventWaiter {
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
    // A pause point. With `paused` clear it wakes every waiter (a runner
    // resting elsewhere tests its own flag again) and gives false. Otherwise
    // it calls before_rest, sends what is pending and waits until `paused` is
    // cleared, and gives true. The flag is tested under the shared mutex in the
    // same locked section as the wait, so a resume between the two is not lost.
    bool rest_while(const std::atomic<bool>& paused, const std::function<void()>& before_rest);
    // Sends the input played so far, and the log lines, before the runner goes on.
    void send_pending_output();
};

// What a script means when it plays: the pass loop over a file, the walk along
// a chain and each object's meaning. Both runners play through this one walk;
// what differs between them (how a stop is seen, what is reported where) are
// the hooks below. Everything here runs on the runner's thread.
class ScriptWalk : public RunnerWait {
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

protected:
    std::atomic<bool> failed_{false};
    std::atomic<bool> read_failed_{false};
};

} // namespace reprisa
