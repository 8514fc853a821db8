#pragma once

#include "Event/EventWaiter.h"
#include "Util/Json.h"
#include "script/Parser.h"

#include <QStringList>
#include <QThread>

#include <atomic>
#include <optional>

namespace reprisa {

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

protected:
    // sleep() with the truncated delay divided by speed (> 0).
    void sleep_scaled(double msecs, double speed);
};

// Set by the stop-key handler on the main thread, read by the runner thread.
struct StopFlag {
    std::atomic<bool> value{false};
};

// Plays scripts from the command line. Lives on the main thread; run() and
// everything it calls run on its own thread. Only `flag` is shared.
class RunScriptCMDClass : public QThread, public RunScriptMeta {
    Q_OBJECT
public:
    RunScriptCMDClass(QStringList script_path, int run_times, StopFlag& flag, QObject* parent = nullptr);

    // Every delay divided by `speed`; set before start().
    void sleep(double msecs) override;

    void run_script_from_path(const QStringList& paths);
    void run_script_from_objects(JsonObject* head_object, const std::optional<Json>& attach = std::nullopt);
    JsonObject* run_object(JsonObject* json_object);

    QStringList script_path;
    int run_times;
    StopFlag& flag;
    double speed = 1.0;

    static constexpr int kMaxSubroutineDepth = 32;

protected:
    void run() override;

private:
    void run_subroutine(const Json& paths);

    int subroutine_depth_ = 0; // runner thread only
};

// Parses a script file as the runners do: current grammar, then legacy; logs
// every failure and gives the chain (whose head may be none).
ChainPtr parse_script_file(const QString& path);

} // namespace reprisa
