#include "Util/RunScriptClass.h"

#include "Event/InputSynthesizer.h"
#include "Event/ScriptEvent.h"
#include "Plugin/Manager.h"
#include "Util/Log.h"
#include "Util/Notation.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutex>
#include <QWaitCondition>

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <chrono>
#include <cmath>

namespace reprisa {
namespace {

// Shared by every runner of the process; created when the program loads.
QMutex shared_mutex;
QWaitCondition shared_condition;

using Clock = std::chrono::steady_clock;

// Where the runner's timeline stands: the moment the last timed wait was due
// to end. Measuring the next delay from there, not from whenever the previous
// input finished, keeps wake-up latency and synthesis time from adding up.
thread_local Clock::time_point timeline_due{};
thread_local bool timeline_valid = false;

// A wait that ends later than this after it was due (a slow plugin, a pause)
// restarts the timeline from the present.
constexpr auto kTimelineTolerance = std::chrono::milliseconds(5);

// Waits at least this long begin with a round trip to the X server: the server
// hands recorded input to XRecord clients only along with other output, so
// without one another program that records the playback would see it late and
// in bursts.
constexpr auto kRoundTripBefore = std::chrono::milliseconds(1);

// Input of events played without a delay between them waits in the
// synthesiser's buffer and goes out in one piece; plugin code must find it sent.
void send_pending_input() {
    if (InputSynthesizer* synthesizer = UniversalEvent::synthesizer()) {
        synthesizer->flush();
    }
}

// Before the runner waits: the input, and the log lines of the events played so far.
void send_pending(bool round_trip) {
    if (InputSynthesizer* synthesizer = UniversalEvent::synthesizer()) {
        if (round_trip) {
            synthesizer->sync();
        } else {
            synthesizer->flush();
        }
    }
    flush_log();
}

} // namespace

void RunScriptMeta::pause() {
    send_pending(false);
    QMutexLocker locker(&shared_mutex);
    shared_condition.wait(&shared_mutex);
    timeline_valid = false;
}

void RunScriptMeta::sleep(double msecs) {
    // Truncated toward zero; -0.5 and 0.9 do not wait. Negative delays (a clock
    // set back while recording) do not wait either, rather than forever.
    const auto milliseconds = static_cast<long long>(std::trunc(msecs));
    const Clock::time_point now = Clock::now();
    if (milliseconds < 1) {
        return;
    }
    Clock::time_point due = now + std::chrono::milliseconds(milliseconds);
    if (timeline_valid && now - timeline_due < kTimelineTolerance && now >= timeline_due) {
        due = timeline_due + std::chrono::milliseconds(milliseconds);
    }
    timeline_due = due;
    timeline_valid = true;
    send_pending(due - now >= kRoundTripBefore);
    const auto remaining = std::chrono::duration_cast<std::chrono::nanoseconds>(due - Clock::now());
    if (remaining.count() <= 0) {
        return;
    }
    QDeadlineTimer deadline(Qt::PreciseTimer);
    deadline.setPreciseRemainingTime(0, remaining.count(), Qt::PreciseTimer);
    QMutexLocker locker(&shared_mutex);
    if (!shared_condition.wait(&shared_mutex, deadline)) {
        return;
    }
    // Woken early (stop, pause): the next delay counts from the present.
    timeline_valid = false;
}

void RunScriptMeta::resume() {
    QMutexLocker locker(&shared_mutex);
    shared_condition.wakeAll();
}

ChainPtr parse_script_file(const QString& path) {
    try {
        return ScriptParser::parse(path);
    } catch (const std::exception&) {
        spdlog::warn("Failed to parse script, maybe it is using legacy grammar");
    }
    try {
        return LegacyParser::parse(path);
    } catch (const std::exception& error) {
        spdlog::error("{}", error.what());
        return std::make_shared<ScriptChain>();
    }
}

RunScriptCMDClass::RunScriptCMDClass(QStringList script_path, int run_times, StopFlag& flag, QObject* parent)
    : QThread(parent), script_path(std::move(script_path)), run_times(run_times), flag(flag) {}

void RunScriptCMDClass::run() {
#ifdef __linux__
    // The default 50 us timer slack would show in every recorded delay.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    run_script_from_path(script_path);
    if (InputSynthesizer* synthesizer = UniversalEvent::synthesizer()) {
        // Never leave a key or button held down, whatever stopped the run.
        catch_all("release_all", [&] { synthesizer->release_all(); });
    }
    flush_log();
}

void RunScriptCMDClass::run_script_from_path(const QStringList& paths) {
    catch_all("run_script_from_path", [&] {
        for (const QString& path : paths) {
            spdlog::info("Script path:{}", path.toStdString());
            spdlog::debug("Parse script..");
            const ChainPtr chain = parse_script_file(path);
            for (int pass = 0; pass < run_times || run_times == 0; ++pass) {
                spdlog::info("==========={}==============", pass);
                run_script_from_objects(chain->head);
                if (flag.value.load()) {
                    spdlog::info("Stop Running thread");
                    break;
                }
            }
            spdlog::info("{} run finish", path.toStdString());
        }
    });
}

void RunScriptCMDClass::run_script_from_objects(JsonObject* head_object, const std::optional<Json>& attach) {
    catch_all("run_script_from_objects", [&] {
        JsonObject* current = head_object;
        while (current != nullptr) {
            if (flag.value.load()) {
                return;
            }
            if (attach && counts_as_true(*attach)) {
                send_pending_input();
                PluginManager::call_group(*attach, current);
            }
            current = run_object(current);
        }
    });
}

JsonObject* RunScriptCMDClass::run_object(JsonObject* json_object) {
    const auto successor = catch_all("run_object", [&]() -> JsonObject* {
        const Json& content = json_object->content;
        const Json type = content.is_object() ? content.value("type", Json()) : Json();
        const Json call = content.is_object() ? content.value("call", Json()) : Json();
        if (counts_as_true(call)) {
            send_pending_input();
            PluginManager::call_group(call, json_object);
        }

        if (type == "event") {
            const ScriptEvent event(json_object->content);
            spdlog::debug("{}", event.to_string());
            event.execute(*this);
            return json_object->next_object;
        }
        send_pending_input();
        if (type == "sequence") {
            const auto attach = json_object->content.find("attach");
            if (attach == json_object->content.end()) {
                throw Error("A sequence needs the key 'attach': " + to_notation(json_object->content));
            }
            run_script_from_objects(json_object->events, *attach);
            return json_object->next_object;
        }
        if (type == "if") {
            const auto judge = json_object->content.find("judge");
            if (judge == json_object->content.end()) {
                throw Error("An if needs the key 'judge': " + to_notation(json_object->content));
            }
            if (!judge->is_string()) {
                throw Error("The key 'judge' must name one plugin function, not " + to_notation(*judge));
            }
            const bool taken = counts_as_true(PluginManager::call(judge->get<std::string>(), json_object));
            return taken ? json_object->next_object : json_object->next_object_if_false;
        }
        if (type == "goto" || type == "custom") {
            return json_object->next_object;
        }
        if (type == "subroutine") {
            const auto path = json_object->content.find("path");
            if (path == json_object->content.end()) {
                throw Error("A subroutine needs the key 'path': " + to_notation(json_object->content));
            }
            run_subroutine(*path);
            return json_object->next_object;
        }
        spdlog::error("Unexpected event type when running {}", to_notation(json_object->content));
        return json_object->next_object;
    });
    return successor.value_or(nullptr);
}

void RunScriptCMDClass::run_subroutine(const Json& paths) {
    if (!paths.is_array()) {
        throw Error("A subroutine's 'path' must be a list of script paths, not " + to_notation(paths));
    }
    QStringList list;
    for (const Json& path : paths) {
        if (!path.is_string()) {
            throw Error("A subroutine path must be a text, not " + to_notation(path));
        }
        list << QString::fromStdString(path.get<std::string>());
    }
    if (subroutine_depth_ >= kMaxSubroutineDepth) {
        spdlog::error("Subroutines nest deeper than {} levels; not playing {}", kMaxSubroutineDepth,
                      to_notation(paths));
        return;
    }
    ++subroutine_depth_;
    run_script_from_path(list);
    --subroutine_depth_;
}

} // namespace reprisa
