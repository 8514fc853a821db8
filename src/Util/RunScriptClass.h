#pragma once

#include "Util/Json.h"
#include "Util/Parser.h"

#include <QStringList>
#include <QThread>

#include <atomic>
#include <optional>

namespace reprisa {

// The pause, timed sleep and wake primitive shared by every runner. The mutex
// and wait condition are process-wide; the mutex is held only while a wait
// begins or a wake is sent.
class RunScriptMeta {
public:
    virtual ~RunScriptMeta() = default;

    void pause();
    // Waits until woken or until msecs (truncated toward zero) have passed;
    // values below 1 do not wait.
    virtual void sleep(double msecs);
    void resume();

protected:
    // True when a timed wait must not begin (the run is stopping). Set what
    // it reads before calling resume().
    virtual bool wait_cancelled() const { return false; }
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

    void run_script_from_path(const QStringList& paths);
    void run_script_from_objects(JsonObject* head_object, const std::optional<Json>& attach = std::nullopt);
    JsonObject* run_object(JsonObject* json_object);

    QStringList script_path;
    int run_times;
    StopFlag& flag;

    static constexpr int kMaxSubroutineDepth = 32;

    // A script could not be read or parsed, or a walk ended on an error.
    // Written by the runner thread; read once it has finished.
    bool failed() const { return failed_.load(); }

protected:
    void run() override;
    bool wait_cancelled() const override { return flag.value.load(); }

private:
    void run_subroutine(const Json& paths);

    int subroutine_depth_ = 0; // runner thread only
    std::atomic<bool> failed_{false};
};

// Parses a script file as the runners do: current grammar, then legacy; logs
// every failure and gives the chain (whose head may be none).
ChainPtr parse_script_file(const QString& path);

} // namespace reprisa
