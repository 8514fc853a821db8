#include "runner/WindowRunner.h"

#include "Event/Event.h"
#include "Event/ScriptEvent.h"
#include "Plugin/LuaBinding.h"
#include "Util/Error.h"
#include "Util/Log.h"
#include "Util/Notation.h"
#include "script/ObjectType.h"

#include <cmath>
#include <cstdio>
#include <unordered_set>
#include <utility>
#include <vector>

namespace reprisa {
namespace {

std::string current_thread_text() {
    return fmt::format("{}", fmt::ptr(QThread::currentThreadId()));
}

} // namespace

WindowRunner::WindowRunner(QString script_path, int runtimes)
    : QThread(nullptr), script_path(std::move(script_path)), runtimes(runtimes) {
    spdlog::debug("Thread created at thread{}", current_thread_text());
}

void WindowRunner::run() {
    prepare_runner_thread();
    spdlog::debug("Run script at thread{}", current_thread_text());
    if (script_path.isEmpty()) {
        emit statusTextSignal("script not found, please record first!");
        spdlog::warn("Script not found, please record first!");
        emit endedSignal(false);
        return;
    }
    emit playingSignal(true);
    emit playtuneSignal("start.wav");
    LuaHost::watch_stop_flag(&stopping);
    PluginHost host = make_plugin_host();
    const PluginHostScope host_scope(host);
    run_script_from_path(script_path);
    LuaHost::watch_stop_flag(nullptr);
    release_held_input();
    emit playingSignal(false);
    emit endedSignal(!failed());
    emit playtuneSignal("end.wav");
}

void WindowRunner::sleep(double msecs) {
    sleep_scaled(msecs, speed);
}

void WindowRunner::on_parsed(const JsonObject* head) {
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

void WindowRunner::report_progress() {
    if (since_progress_.isValid() && since_progress_.elapsed() < kProgressIntervalMs) {
        return;
    }
    since_progress_.start();
    emit progressSignal(current_->step, current_->steps, current_->pass + 1, runtimes, current_->pass_clock.elapsed(),
                        std::llround(current_->total_ms / speed));
}

void WindowRunner::set_pause() {
    eventPause = true;
}

void WindowRunner::resume() {
    eventPause = false;
    RunnerWait::resume();
}

void WindowRunner::stop() {
    stopping = true;
    LuaHost::arm_stop_hook();
}

void WindowRunner::wait_if_pause() {
    // A paused run holds nothing down: a key left held would repeat into the
    // focused application for as long as the pause lasts.
    const bool rested = rest_while(
        eventPause, [this] { catch_all("release_for_pause", [&] { ScriptEvent::release_for_pause(playback); }); });
    // Held again before the next object, as it was before the pause; a run
    // that stops instead releases everything at its end.
    if (rested && !stop_requested()) {
        catch_all("press_again", [&] { ScriptEvent::press_again(playback); });
        send_pending_output();
    }
}

void WindowRunner::run_script_from_path(const QString& path) {
    ScriptRun run;
    ScriptRun* const outer = std::exchange(current_, &run);
    try {
        play_script(path);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        const std::string message = failure_message(failure);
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
        emit statusTextSignal(kRunFailedText);
    }
    current_ = outer;
}

void WindowRunner::on_script_start(const QString& path) {
    // The name after the last "/", and of that after the last "\".
    const QString after_slash = path.mid(path.lastIndexOf('/') + 1);
    const QString name = after_slash.mid(after_slash.lastIndexOf('\\') + 1);
    current_->running_text = name + " running..";
    current_->failed_before = failed_.load();
    emit statusTextSignal(current_->running_text);
    spdlog::info("{}", current_->running_text.toStdString());
}

void WindowRunner::on_parse_failed(const std::string& message) {
    current_->parse_failed = true;
    emit logSignal("==============\nAn error occurred while parsing script");
    emit logSignal(QString::fromStdString(message));
    emit logSignal("==============");
}

bool WindowRunner::on_pass_start(std::int64_t pass) {
    if (pass == 0) {
        spdlog::debug("Run script..");
    }
    spdlog::debug("==========={}==============", pass);
    if (stop_requested()) {
        return false;
    }
    emit statusTextSignal(current_->running_text + "... Looptimes [" + QString::number(pass + 1) + "/" +
                          QString::number(runtimes) + "]");
    current_->pass = pass;
    current_->step = 0;
    current_->pass_clock.start();
    report_progress();
    return true;
}

bool WindowRunner::on_pass_end(bool reached_end) {
    if (!reached_end) {
        current_->interrupted = true;
    }
    return reached_end;
}

void WindowRunner::on_script_end(const QString& /*path*/) {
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
        emit statusTextSignal(kParseFailedText);
    } else if (stopped) {
        emit statusTextSignal(kStoppedText);
    } else if (read_failed_.load()) {
        // A sub-script that could not be read ended the run; its text stands.
    } else if (failed_.load() && !current_->failed_before) {
        emit statusTextSignal(kRunFailedText);
    } else if (!current_->interrupted) {
        emit statusTextSignal("finished");
    }
}

void WindowRunner::on_event(const Event& event) {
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

void WindowRunner::on_attach_failed(const Json& attach, std::exception_ptr failure) {
    spdlog::error("{}", failure_message(failure));
    const QString group = QString::fromStdString(to_notation(attach));
    emit logSignal("An error occurred while calling " + group + ", please check log file");
}

void WindowRunner::play_subroutine(const QStringList& paths) {
    for (const QString& path : paths) {
        run_script_from_path(path);
    }
}

} // namespace reprisa

// The meta-object code is compiled here, not in a unit of its own that would
// read the same headers again.
#include "moc_WindowRunner.cpp"
