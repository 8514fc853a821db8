#include "runner/ScriptWalk.h"

#include "Event/Event.h"
#include "input/InputSynthesizer.h"
#include "Event/ScriptEvent.h"
#include "Plugin/LuaBinding.h"
#include "Plugin/Manager.h"
#include "Util/Log.h"
#include "Util/Notation.h"
#include "Util/System.h"
#include "script/ObjectType.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QWaitCondition>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <utility>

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

// A timed wait sleeps until this long before it is due and spins the rest: a
// sleeping thread wakes up to a scheduler's tick late, a spinning one on time.
constexpr auto kSpinBefore = std::chrono::microseconds(200);

// Counts resume() calls, so that a wait in its spinning end sees a wake-up
// that the condition would have delivered.
std::atomic<std::uint64_t> wake_count{0};

// Waits at least this long begin with a round trip to the X server: the server
// hands recorded input to XRecord clients only along with other output, so
// without one another program that records the playback would see it late and
// in bursts.
constexpr auto kRoundTripBefore = std::chrono::milliseconds(1);

InputSynthesizer* synthesizer_of(const EventWaiter& runner) {
    const PlaybackTarget* target = runner.playback_target();
    return target != nullptr ? target->synthesizer.get() : nullptr;
}

// Input of events played without a delay between them waits in the
// synthesiser's buffer and goes out in one piece; plugin code must find it sent.
void send_pending_input(const EventWaiter& runner) {
    if (InputSynthesizer* synthesizer = synthesizer_of(runner)) {
        synthesizer->flush();
    }
}

// Before the runner waits: the input, and the log lines of the events played so far.
void send_pending(const EventWaiter& runner, bool round_trip) {
    if (InputSynthesizer* synthesizer = synthesizer_of(runner)) {
        if (round_trip) {
            synthesizer->sync();
        } else {
            synthesizer->flush();
        }
    }
    flush_log();
}

// Holds a parse until the process ends; never freed, and reachable, so leak
// checkers do not count it.
void keep_until_exit(ChainPtr chain) {
    static QMutex mutex;
    static auto* kept = new ChainPtr();
    QMutexLocker locker(&mutex);
    *kept = std::move(chain);
}

} // namespace

void RunnerWait::pause() {
    send_pending(*this, false);
    QMutexLocker locker(&shared_mutex);
    shared_condition.wait(&shared_mutex);
    timeline_valid = false;
}

void RunnerWait::sleep(double msecs) {
    sleep_scaled(msecs, 1.0);
}

void RunnerWait::sleep_scaled(double msecs, double speed) {
    // Truncated toward zero; -0.5 and 0.9 do not wait. Negative delays (a clock
    // set back while recording) do not wait either, rather than forever.
    const auto milliseconds = static_cast<long long>(std::trunc(msecs));
    if (milliseconds < 1) {
        return;
    }
    const Clock::time_point now = Clock::now();
    // Scaled in nanoseconds, not whole milliseconds, so 10 ms at speed 4 is
    // 2.5 ms and no rounding adds up along the timeline.
    const std::chrono::nanoseconds length(std::llround(static_cast<double>(milliseconds) * 1e6 / speed));
    Clock::time_point due = now + length;
    if (timeline_valid && now - timeline_due < kTimelineTolerance && now >= timeline_due) {
        due = timeline_due + length;
    }
    timeline_due = due;
    timeline_valid = true;
    send_pending(*this, length >= kRoundTripBefore);
    const auto remaining = std::chrono::duration_cast<std::chrono::nanoseconds>(due - Clock::now());
    if (remaining.count() <= 0) {
        return;
    }
    const std::uint64_t wakes = wake_count.load();
    if (remaining > kSpinBefore) {
        QDeadlineTimer deadline(Qt::PreciseTimer);
        deadline.setPreciseRemainingTime(0, (remaining - kSpinBefore).count(), Qt::PreciseTimer);
        QMutexLocker locker(&shared_mutex);
        if (interrupt_wait() || shared_condition.wait(&shared_mutex, deadline)) {
            // Woken early (stop, pause): the next delay counts from the present.
            timeline_valid = false;
            return;
        }
    }
    while (Clock::now() < due) {
        if (wake_count.load(std::memory_order_relaxed) != wakes || interrupt_wait()) {
            timeline_valid = false;
            return;
        }
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
}

bool RunnerWait::wait_unless_stopped(std::chrono::milliseconds length) {
    send_pending(*this, false);
    const Clock::time_point due = Clock::now() + length;
    QMutexLocker locker(&shared_mutex);
    while (!interrupt_wait()) {
        const auto remaining = std::chrono::duration_cast<std::chrono::nanoseconds>(due - Clock::now());
        if (remaining.count() <= 0) {
            return true;
        }
        QDeadlineTimer deadline(Qt::PreciseTimer);
        deadline.setPreciseRemainingTime(0, remaining.count(), Qt::PreciseTimer);
        shared_condition.wait(&shared_mutex, deadline);
    }
    timeline_valid = false;
    return false;
}

void RunnerWait::resume() {
    // Every stop raises its flag and then wakes the runner here, so this is
    // where a plugin that is running learns of it too.
    LuaHost::arm_stop_hook();
    QMutexLocker locker(&shared_mutex);
    wake_count.fetch_add(1);
    shared_condition.wakeAll();
}

bool RunnerWait::rest_while(const std::atomic<bool>& paused, const std::function<void()>& before_rest) {
    QMutexLocker locker(&shared_mutex);
    if (!paused.load()) {
        shared_condition.wakeAll();
        return false;
    }
    locker.unlock();
    before_rest();
    send_pending(*this, true);
    locker.relock();
    while (paused.load()) {
        shared_condition.wait(&shared_mutex);
    }
    locker.unlock();
    timeline_valid = false;
    return true;
}

void RunnerWait::send_pending_output() {
    send_pending(*this, false);
}

// The walk shared by both runners.

void ScriptWalk::prepare_runner_thread() {
    use_fine_timers();
}

void ScriptWalk::release_held_input() {
    // Through this build's backend: the synthesiser, or the Windows input functions.
    catch_all("release_all", [&] { ScriptEvent::release_held(playback); });
    flush_log();
}

PluginHost ScriptWalk::make_plugin_host() {
    PluginHost host;
    host.desktop = playback.desktop;
    host.screen_width = playback.screen_width;
    host.screen_height = playback.screen_height;
    host.wait = [this](std::chrono::milliseconds length) { return wait_unless_stopped(length); };
    return host;
}

void ScriptWalk::play_script(const QString& path) {
    if (read_failed_) {
        return;
    }
    on_script_start(path);
    spdlog::debug("Parse script..");
    std::string failure;
    ParseOptions options;
    options.stop = [this] { return stop_requested(); };
    // A misspelt function is an error before anything plays, not a silent
    // else branch halfway through. After a stop the plugins may be loaded in
    // part, and nothing plays anyway.
    options.known_function = [this](std::string_view name) {
        return stop_requested() || PluginManager::registers(name);
    };
    ChainPtr chain;
    try {
        chain = parse_script_file(path, options, &failure);
    } catch (const Stopped&) {
        // A stop, not a fault of the file. A path after the stop is not read at
        // all (it may be a FIFO that never gets a writer); it plays as an empty
        // script, whose pass loop ends at once on the stop, as after any pass.
        spdlog::info("Stopped while reading {}", path.toStdString());
        chain = std::make_shared<ScriptChain>();
    }
    if (chain->failed && failure.empty()) {
        failure = "The script could not be read";
    }
    if (!failure.empty()) {
        on_parse_failed(failure);
    }
    on_parsed(chain->head);
    if (chain->failed || !failure.empty()) {
        // Nothing of it plays, and nothing after it: every further pass would
        // fail alike, and an endless run would never end.
        failed_ = true;
        read_failed_ = true;
    }
    for (std::int64_t pass = 0; !read_failed_ && (pass < pass_count() || pass_count() == 0); ++pass) {
        if (!on_pass_start(pass)) {
            break;
        }
        const std::uint64_t played_before = events_played_;
        const bool reached_end = run_script_from_objects(chain->head).value_or(false);
        if (pass_count() == 0 && events_played_ == played_before && !stop_requested() && !read_failed_) {
            spdlog::debug("The pass played no event; resting {} ms before the next", idle_pass_rest.count());
            sleep_scaled(static_cast<double>(idle_pass_rest.count()), 1.0);
        }
        if (!on_pass_end(reached_end) || read_failed_) {
            break;
        }
    }
    on_script_end(path);
    if (subroutine_depth_ == 0 && ends_process(++scripts_played_)) {
        keep_until_exit(chain);
    }
}

std::optional<bool> ScriptWalk::run_script_from_objects(JsonObject* head_object, const std::optional<Json>& attach,
                                                        JsonObject* sequence) {
    const auto reached_end = catch_all("run_script_from_objects", [&] {
        JsonObject* current = head_object;
        while (current != nullptr) {
            before_object();
            if (stop_requested() || read_failed_) {
                return false;
            }
            if (attach && counts_as_true(*attach)) {
                try {
                    send_pending_input(*this);
                    PluginManager::call_group(*attach, current, sequence);
                } catch (...) {
                    on_attach_failed(*attach, std::current_exception());
                }
            }
            current = run_object(current);
        }
        return true;
    });
    if (!reached_end) {
        failed_ = true;
    }
    return reached_end;
}

void ScriptWalk::on_attach_failed(const Json& /*attach*/, std::exception_ptr failure) {
    std::rethrow_exception(failure);
}

JsonObject* ScriptWalk::run_object(JsonObject* json_object) {
    const auto play = [&]() -> JsonObject* {
        const Json& content = json_object->content;
        // Looked up in place: copying a member costs an allocation per event.
        static const Json none;
        const auto member = [&](std::string_view key) -> const Json& {
            if (!content.is_object()) {
                return none;
            }
            const auto found = content.find(key);
            return found != content.end() ? *found : none;
        };
        // Read before a plugin runs: a plugin may change the node it is called for.
        const std::optional<ObjectType> type = object_type_of(member("type"));
        if (const Json& call = member("call"); counts_as_true(call)) {
            const Json names = call;
            send_pending_input(*this);
            PluginManager::call_group(names, json_object);
        }
        if (type != ObjectType::event) {
            send_pending_input(*this);
        }
        if (!type) {
            // Linking refuses other types; a plugin changed this one.
            spdlog::error("Unexpected event type when running {}", to_notation(json_object->content));
            failed_ = true;
            return json_object->next_object;
        }
        switch (*type) {
        case ObjectType::event: {
            const ScriptEvent event(json_object->content);
            on_event(event);
            spdlog::debug("{}", event.to_string());
            event.execute(*this);
            ++events_played_;
            return json_object->next_object;
        }
        case ObjectType::sequence: {
            const auto attach = json_object->content.find("attach");
            if (attach == json_object->content.end()) {
                throw Error("A sequence needs the key 'attach': " + to_notation(json_object->content));
            }
            run_script_from_objects(json_object->events, *attach, json_object);
            return json_object->next_object;
        }
        case ObjectType::if_: {
            const auto judge = json_object->content.find("judge");
            if (judge == json_object->content.end()) {
                throw Error("An if needs the key 'judge': " + to_notation(json_object->content));
            }
            const bool taken = counts_as_true(PluginManager::call_named(*judge, json_object));
            return taken ? json_object->next_object : json_object->next_object_if_false;
        }
        case ObjectType::goto_:
        case ObjectType::custom:
            return json_object->next_object;
        case ObjectType::subroutine: {
            const auto path = json_object->content.find("path");
            if (path == json_object->content.end()) {
                throw Error("A subroutine needs the key 'path': " + to_notation(json_object->content));
            }
            run_subroutine(*path);
            return json_object->next_object;
        }
        }
        return json_object->next_object;
    };
    try {
        return play();
    } catch (...) {
        // The one place a failing object is caught: its line leads with where
        // it stands, worked out only now.
        log_current_exception(describe_place(*json_object) + "run_object");
        failed_ = true;
        return nullptr;
    }
}

void ScriptWalk::run_subroutine(const Json& paths) {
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
        failed_ = true;
        return;
    }
    ++subroutine_depth_;
    play_subroutine(list);
    --subroutine_depth_;
}

} // namespace reprisa
