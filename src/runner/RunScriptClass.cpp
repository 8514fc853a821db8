#include "runner/RunScriptClass.h"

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
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutex>
#include <QWaitCondition>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <unordered_set>
#include <vector>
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

std::string message_of(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown failure";
    }
}

// Holds a parse until the process ends; never freed, and reachable, so leak
// checkers do not count it.
void keep_until_exit(ChainPtr chain) {
    static QMutex mutex;
    static auto* kept = new ChainPtr();
    QMutexLocker locker(&mutex);
    *kept = std::move(chain);
}

std::string current_thread_text() {
    return fmt::format("{}", fmt::ptr(QThread::currentThreadId()));
}

} // namespace

void RunScriptMeta::pause() {
    send_pending(*this, false);
    QMutexLocker locker(&shared_mutex);
    shared_condition.wait(&shared_mutex);
    timeline_valid = false;
}

void RunScriptMeta::sleep(double msecs) {
    sleep_scaled(msecs, 1.0);
}

void RunScriptMeta::sleep_scaled(double msecs, double speed) {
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

bool RunScriptMeta::wait_unless_stopped(std::chrono::milliseconds length) {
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

void RunScriptMeta::resume() {
    // Every stop raises its flag and then wakes the runner here, so this is
    // where a plugin that is running learns of it too.
    LuaHost::arm_stop_hook();
    QMutexLocker locker(&shared_mutex);
    wake_count.fetch_add(1);
    shared_condition.wakeAll();
}

// The walk shared by both runners.

void RunScriptWalk::prepare_runner_thread() {
    use_fine_timers();
}

void RunScriptWalk::release_held_input() {
    // Through this build's backend: the synthesiser, or the Windows input functions.
    catch_all("release_all", [&] { ScriptEvent::release_held(playback); });
    flush_log();
}

PluginHost RunScriptWalk::make_plugin_host() {
    PluginHost host;
    host.desktop = playback.desktop;
    host.screen_width = playback.screen_width;
    host.screen_height = playback.screen_height;
    host.wait = [this](std::chrono::milliseconds length) { return wait_unless_stopped(length); };
    if (observer != nullptr) {
        host.trouble = [this](const std::string& line) { observer->plugin_trouble(current_object_, line); };
    }
    host.play_event = [this](const Json& content) {
        const ScriptEvent event(content);
        on_event(event);
        spdlog::debug("{}", event.to_string());
        event.execute(*this);
        ++events_played_;
    };
    return host;
}

void RunScriptWalk::play_script(const QString& path) {
    if (read_failed_) {
        return;
    }
    RunObserver* const reported = subroutine_depth_ == 0 ? observer : nullptr;
    if (reported != nullptr) {
        reported->script_started(path);
    }
    on_script_start(path);
    // Image paths of plugins are relative to the script.
    if (PluginHost* host = plugin_host()) {
        host->script_folder = QFileInfo(path).absolutePath().toStdString();
    }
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
        if (observer != nullptr) {
            observer->script_unreadable(failure);
        }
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
        if (reported != nullptr) {
            reported->pass_started(pass);
        }
        const std::uint64_t played_before = events_played_;
        const bool reached_end = run_script_from_objects(chain->head).value_or(false);
        if (reported != nullptr) {
            reported->pass_ended(reached_end, failed_.load(), stop_requested());
        }
        if (pass_count() == 0 && events_played_ == played_before && !stop_requested() && !read_failed_) {
            spdlog::debug("The pass played no event; resting {} ms before the next", idle_pass_rest.count());
            sleep_scaled(static_cast<double>(idle_pass_rest.count()), 1.0);
        }
        if (!on_pass_end(reached_end) || read_failed_) {
            break;
        }
    }
    if (reported != nullptr) {
        reported->script_ended();
    }
    on_script_end(path);
    if (subroutine_depth_ == 0 && ends_process(++scripts_played_)) {
        keep_until_exit(chain);
    }
}

std::optional<bool> RunScriptWalk::run_script_from_objects(JsonObject* head_object, const std::optional<Json>& attach,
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

void RunScriptWalk::on_attach_failed(const Json& /*attach*/, std::exception_ptr failure) {
    std::rethrow_exception(failure);
}

JsonObject* RunScriptWalk::run_object(JsonObject* json_object) {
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
        current_object_ = json_object;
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
        if (observer != nullptr) {
            observer->step_failed(*json_object, std::current_exception());
        }
        return nullptr;
    }
}

void RunScriptWalk::run_subroutine(const Json& paths) {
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

// The command-line runner.

RunScriptCMDClass::RunScriptCMDClass(QStringList script_path, int run_times, StopFlag& flag, QObject* parent)
    : QThread(parent), script_path(std::move(script_path)), run_times(run_times), flag(flag) {}

void RunScriptCMDClass::sleep(double msecs) {
    sleep_scaled(msecs, speed);
}

void RunScriptCMDClass::run() {
    prepare_runner_thread();
    // A plugin that never returns, or that never ends loading, still ends when
    // the flag is set.
    LuaHost::watch_stop_flag(&flag.value);
    PluginHost host = make_plugin_host();
    const PluginHostScope host_scope(host);
    if (load_plugins) {
        PluginManager::reload();
    }
    run_script_from_path(script_path);
    LuaHost::watch_stop_flag(nullptr);
    release_held_input();
    run_ended_.store(true, std::memory_order_release);
}

void RunScriptCMDClass::run_script_from_path(const QStringList& paths) {
    const bool done = catch_all("run_script_from_path", [&] {
        for (const QString& path : paths) {
            play_script(path);
        }
    });
    if (!done) {
        failed_ = true;
    }
}

void RunScriptCMDClass::on_script_start(const QString& path) {
    spdlog::info("Script path:{}", path.toStdString());
}

bool RunScriptCMDClass::on_pass_start(std::int64_t pass) {
    spdlog::info("==========={}==============", pass);
    return true;
}

bool RunScriptCMDClass::on_pass_end(bool /*reached_end*/) {
    if (flag.value.load()) {
        spdlog::info("Stop Running thread");
        return false;
    }
    return true;
}

void RunScriptCMDClass::on_script_end(const QString& path) {
    spdlog::info("{} run finish", path.toStdString());
}

// The window's runner.

RunScriptClass::RunScriptClass(QString script_path, int runtimes)
    : QThread(nullptr), script_path(std::move(script_path)), runtimes(runtimes) {
    spdlog::debug("Thread created at thread{}", current_thread_text());
}

void RunScriptClass::run() {
    prepare_runner_thread();
    spdlog::debug("Run script at thread{}", current_thread_text());
    if (script_path.isEmpty()) {
        emit tnumrdSignal("script not found, please record first!");
        spdlog::warn("Script not found, please record first!");
        emit statusSignal(true);
        return;
    }
    emit btnSignal(false);
    emit playtuneSignal("start.wav");
    LuaHost::watch_stop_flag(&stopping);
    PluginHost host = make_plugin_host();
    const PluginHostScope host_scope(host);
    run_script_from_path(script_path);
    LuaHost::watch_stop_flag(nullptr);
    release_held_input();
    emit btnSignal(true);
    emit statusSignal(true);
    emit playtuneSignal("end.wav");
}

void RunScriptClass::sleep(double msecs) {
    sleep_scaled(msecs, speed);
}

void RunScriptClass::on_parsed(const JsonObject* head) {
    // Along the chain and into sequences, each node once: a goto's loop is
    // counted a single time.
    std::unordered_set<const JsonObject*> seen;
    std::vector<const JsonObject*> pending{head};
    while (!pending.empty()) {
        const JsonObject* node = pending.back();
        pending.pop_back();
        if (node == nullptr || !seen.insert(node).second) {
            continue;
        }
        const Json& content = node->content;
        const auto type = content.is_object() ? content.find("type") : content.end();
        if (type != content.end() && object_type_of(*type) == ObjectType::event) {
            ++current_->steps;
            const auto delay = content.find("delay");
            if (delay != content.end() && delay->is_number() && delay->get<double>() > 0) {
                current_->total_ms += delay->get<double>();
            }
        }
        pending.push_back(node->next_object_if_false);
        pending.push_back(node->events);
        pending.push_back(node->next_object);
    }
}

void RunScriptClass::report_progress() {
    if (since_progress_.isValid() && since_progress_.elapsed() < kProgressIntervalMs) {
        return;
    }
    since_progress_.start();
    emit progressSignal(current_->step, current_->steps, current_->pass + 1, runtimes, current_->pass_clock.elapsed(),
                        std::llround(current_->total_ms / speed));
}

void RunScriptClass::set_pause() {
    eventPause = true;
}

void RunScriptClass::resume() {
    eventPause = false;
    RunScriptMeta::resume();
}

void RunScriptClass::update_state(State new_state) {
    state = new_state;
    stopping = new_state == IDLE;
    if (stopping) {
        LuaHost::arm_stop_hook();
    }
}

void RunScriptClass::wait_if_pause() {
    QMutexLocker locker(&shared_mutex);
    if (!eventPause.load()) {
        shared_condition.wakeAll();
        return;
    }
    locker.unlock();
    // A paused run holds nothing down: a key left held would repeat into the
    // focused application for as long as the pause lasts.
    catch_all("release_for_pause", [&] { ScriptEvent::release_for_pause(playback); });
    send_pending(*this, true);
    locker.relock();
    while (eventPause.load()) {
        shared_condition.wait(&shared_mutex);
    }
    locker.unlock();
    timeline_valid = false;
    // Held again before the next object, as it was before the pause; a run
    // that stops instead releases everything at its end.
    if (!stop_requested()) {
        catch_all("press_again", [&] { ScriptEvent::press_again(playback); });
        send_pending(*this, false);
    }
}

void RunScriptClass::run_script_from_path(const QString& path) {
    ScriptRun run;
    ScriptRun* const outer = std::exchange(current_, &run);
    try {
        play_script(path);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        const std::string message = message_of(failure);
        spdlog::error("Run error: {}", message);
        try {
            std::rethrow_exception(failure);
        } catch (const Error& error) {
            std::fprintf(stderr, "%s\n", error.trace().resolve().c_str());
        } catch (...) {
        }
        emit logSignal("==============\nAn error occurred during runtime");
        emit logSignal(QString::fromStdString(message));
        emit logSignal("==============");
        emit logSignal("script run failed, please check your log file");
        failed_ = true;
        emit tnumrdSignal(kRunFailedText);
    }
    current_ = outer;
}

void RunScriptClass::on_script_start(const QString& path) {
    // The name after the last "/", and of that after the last "\".
    const QString after_slash = path.mid(path.lastIndexOf('/') + 1);
    const QString name = after_slash.mid(after_slash.lastIndexOf('\\') + 1);
    current_->running_text = name + " running..";
    current_->failed_before = failed_.load();
    emit tnumrdSignal(current_->running_text);
    spdlog::info("{}", current_->running_text.toStdString());
}

void RunScriptClass::on_parse_failed(const std::string& message) {
    current_->parse_failed = true;
    emit logSignal("==============\nAn error occurred while parsing script");
    emit logSignal(QString::fromStdString(message));
    emit logSignal("==============");
}

bool RunScriptClass::on_pass_start(std::int64_t pass) {
    if (pass == 0) {
        spdlog::debug("Run script..");
    }
    spdlog::debug("==========={}==============", pass);
    if (state.load() == IDLE) {
        return false;
    }
    emit tnumrdSignal(current_->running_text + "... Looptimes [" + QString::number(pass + 1) + "/" +
                      QString::number(runtimes) + "]");
    current_->pass = pass;
    current_->step = 0;
    current_->pass_clock.start();
    report_progress();
    return true;
}

bool RunScriptClass::on_pass_end(bool reached_end) {
    if (!reached_end) {
        current_->interrupted = true;
    }
    return reached_end;
}

void RunScriptClass::on_script_end(const QString& /*path*/) {
    // A failure is named first: a script that could not be read says so also
    // when a stop ended its empty passes. A stop always reads "broken", also
    // one that cut short the delay before a pass's last event, after which the
    // walk itself reached its end.
    const bool stopped = stop_requested();
    if (stopped || current_->interrupted) {
        spdlog::info("Script run interrupted");
    } else {
        spdlog::info("Script run finish");
    }
    if (current_->parse_failed) {
        emit tnumrdSignal(kParseFailedText);
    } else if (stopped) {
        emit tnumrdSignal(kStoppedText);
    } else if (read_failed_.load()) {
        // A sub-script that could not be read ended the run; its text stands.
    } else if (failed_.load() && !current_->failed_before) {
        emit tnumrdSignal(kRunFailedText);
    } else if (!current_->interrupted) {
        emit tnumrdSignal("finished");
    }
}

void RunScriptClass::on_event(const Event& event) {
    QString text = QString::fromStdString(event.to_string());
    // The log view shows the delay as it is played: truncated, then divided
    // by the speed, as sleep() waits it.
    const qsizetype after = text.lastIndexOf(QLatin1String(" after "));
    if (speed != 1.0 && event.delay.is_number() && after >= 0 && text.endsWith(QLatin1String("ms"))) {
        const double whole = std::trunc(event.delay.get<double>());
        const double played = whole < 1 ? 0 : std::round(whole / speed * 10) / 10;
        text = text.left(after) + " after " + QString::number(played) + "ms";
    }
    emit logSignal(text);
    ++current_->step;
    report_progress();
}

void RunScriptClass::on_attach_failed(const Json& attach, std::exception_ptr failure) {
    spdlog::error("{}", message_of(failure));
    const QString group = QString::fromStdString(to_notation(attach));
    emit logSignal("An error occurred while calling " + group + ", please check log file");
}

void RunScriptClass::play_subroutine(const QStringList& paths) {
    for (const QString& path : paths) {
        run_script_from_path(path);
    }
}

} // namespace reprisa

// The meta-object code is compiled here, not in a unit of its own that would
// read the same headers again.
#include "moc_RunScriptClass.cpp"
