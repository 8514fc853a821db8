#include "ui/RunController.h"

#include "Util/Log.h"
#include "runner/WindowRunner.h"
#include "ui/UIFunc.h"

#include <QDeadlineTimer>
#include <QPointer>

namespace reprisa {
namespace {

// How long a launch waits for the previous run to finish its last object.
constexpr int kPreviousRunGraceMs = 3000;

} // namespace

RunController::RunController(UIFunc& window, PlaybackTarget playback)
    : window_(window), playback_(std::move(playback)) {
    connect(&window_, &UIFunc::updateStateSignal, this, &RunController::follow_state, Qt::DirectConnection);
}

RunController::~RunController() {
    stop_for_close();
}

void RunController::follow_state(State state) {
    if (state == IDLE && runner_ != nullptr) {
        runner_->stop();
    }
}

void RunController::launch() {
    spdlog::info("Script start");
    window_.ui.textlog->clear();
    window_.update_state(RUNNING);
    if (runner_ != nullptr) {
        WindowRunner* previous = runner_;
        previous->disconnect(this);
        // A stopped run may still be finishing its last object; two runs must
        // never drive the synthesiser at once.
        if (!previous->wait(QDeadlineTimer(kPreviousRunGraceMs))) {
            spdlog::warn("The previous run has not ended yet; not starting another");
            window_.set_status("the previous run is still ending, please try again");
            previous->stop();
            previous->resume();
            connect(previous, &QThread::finished, this, [this] { on_run_ended(true); });
            return;
        }
        runner_ = nullptr;
        delete previous;
    }

    auto* runner = new WindowRunner(window_.get_script_path(), window_.ui.stimes->value());
    runner->playback = playback_;
    runner->speed = window_.play_speed();
    // A run that ended after a newer launch reaches the window no more: its
    // queued signals are dropped here, so it never flips a newer run to IDLE.
    const QPointer<WindowRunner> self(runner);
    const auto current = [this, self] { return self != nullptr && self == runner_; };
    connect(runner, &WindowRunner::logSignal, this, [this, current](const QString& text) {
        if (current()) {
            window_.ui.textlog->append(UIFunc::translated_log(text));
        }
    });
    connect(runner, &WindowRunner::statusTextSignal, this, [this, current](const QString& text) {
        if (!current()) {
            return;
        }
        // A pass that begins just as the pause is asked for still reports;
        // the status line keeps saying paused until the run resumes.
        if (window_.state() == PAUSE_RUNNING) {
            resume_status_ = text;
            window_.set_status(paused_status(text));
        } else {
            window_.set_status(text);
        }
    });
    // playingSignal is left unconnected: Launch and Record follow the state,
    // and while the run plays they pause and stop it.
    connect(runner, &WindowRunner::endedSignal, this, [this, current](bool succeeded) {
        if (current()) {
            on_run_ended(succeeded);
        }
    });
    connect(runner, &WindowRunner::progressSignal, this,
            [this, current](int step, int steps, qint64 pass, int passes, qint64 elapsed, qint64 total) {
                if (current()) {
                    window_.show_progress(step, steps, pass, passes, elapsed, total);
                }
            });
    connect(runner, &WindowRunner::playtuneSignal, this, [this, current](const QString& filename) {
        if (current()) {
            window_.play_sound(filename);
        }
    });
    runner_ = runner;
    runner->start();
}

void RunController::launch_or_pause() {
    const State state = window_.state();
    if (state == IDLE) {
        launch();
    } else if (state == RUNNING) {
        pause_run();
    } else if (state == PAUSE_RUNNING) {
        resume_run();
    }
}

void RunController::pause_run() {
    if (window_.state() != RUNNING || runner_ == nullptr) {
        return;
    }
    spdlog::info("Script pause");
    runner_->set_pause();
    window_.update_state(PAUSE_RUNNING);
    resume_status_ = window_.status_source();
    window_.set_status(paused_status(resume_status_));
}

void RunController::resume_run() {
    if (window_.state() != PAUSE_RUNNING || runner_ == nullptr) {
        return;
    }
    spdlog::info("Script resume");
    runner_->resume();
    window_.update_state(RUNNING);
    window_.set_status(resume_status_);
}

void RunController::stop_run() {
    if (!window_.window_state().playing()) {
        return;
    }
    spdlog::info("Script stop");
    window_.set_status(WindowRunner::kStoppedText);
    // Idle reaches the runner before the wake-up, so the woken runner sees it
    // at its next object.
    window_.update_state(IDLE);
    if (runner_ != nullptr) {
        runner_->resume();
    }
}

void RunController::on_run_ended(bool /*succeeded*/) {
    window_.update_state(IDLE);
    window_.ui.statusbar->clearMessage();
}

QString RunController::paused_status(const QString& running) {
    return "[paused] " + running;
}

void RunController::stop_for_close() {
    if (runner_ == nullptr) {
        return;
    }
    // The runner uses the synthesiser and the plugins, which go away with the
    // process: bring it to its end first.
    runner_->stop();
    runner_->resume();
    runner_->wait();
    delete runner_;
    runner_ = nullptr;
}

} // namespace reprisa
