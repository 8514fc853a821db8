#pragma once

#include "runner/ScriptWalk.h"

#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <cstddef>

namespace reprisa {

// Set by the stop-key handler on the main thread and by the signal watcher,
// read by the runner thread (and by the reader of a script it parses).
struct StopFlag {
    std::atomic<bool> value{false};
};

// Plays scripts from the command line. Lives on the main thread; run() and
// everything it calls run on its own thread. Only `flag` is shared.
class CommandLineRunner : public QThread, public ScriptWalk {
    Q_OBJECT
public:
    CommandLineRunner(QStringList script_path, int run_times, StopFlag& flag, QObject* parent = nullptr);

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

} // namespace reprisa
