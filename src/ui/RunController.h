#pragma once

#include "Event/EventWaiter.h"
#include "ui/WindowState.h"

#include <QObject>
#include <QString>

namespace reprisa {

class UIFunc;
class WindowRunner;

// Launches, pauses, resumes and stops the window's runs: one runner per
// launch, whose signals it shows in the window. Lives in and is used on the
// GUI thread, as a member of the window; the runner's own thread reaches it
// only through queued signals.
class RunController : public QObject {
    Q_OBJECT
public:
    // playback: where the runs play, as the event front gave it.
    RunController(UIFunc& window, PlaybackTarget playback);
    ~RunController() override;

    // Launch: starts a run of the selected script.
    void launch();
    // What the launch hotkey does in the current state: launch, pause or resume.
    void launch_or_pause();
    // What the launch and terminate hotkeys do to a run; each does nothing in
    // a state that does not allow it.
    void pause_run();
    void resume_run();
    void stop_run();
    // The runner has ended: the window is idle again.
    void on_run_ended(bool succeeded);
    // Brings a runner that may still play to its end before the window goes away.
    void stop_for_close();

    // The current or last runner; kept until its thread has finished even
    // after the next launch replaces it.
    WindowRunner* runner() const { return runner_; }
    const PlaybackTarget& playback() const { return playback_; }

    // The status line while a run is paused, and the text it shows again on resume.
    static QString paused_status(const QString& running);

private:
    // Through the window's state signal, connected directly: idle reaches the
    // runner before update_state returns.
    void follow_state(State state);

    UIFunc& window_;
    const PlaybackTarget playback_;
    WindowRunner* runner_ = nullptr;
    QString resume_status_;
};

} // namespace reprisa
