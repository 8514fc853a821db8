#pragma once

#include "Util/Json.h"
#include "input/DesktopView.h"

#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstddef>
#include <optional>
#include <vector>

namespace reprisa {

class ScriptEvent;
class UIFunc;

// A recording in progress: the record buffer that the handed-on input fills,
// its start, pause and finish, and writing it as a new script file. Lives in
// and is used on the GUI thread, as a member of the window.
class Recording : public QObject {
    Q_OBJECT
public:
    explicit Recording(UIFunc& window);

    // Starts a recording when idle; finishes and saves it while recording.
    void start_or_finish();
    // The Record button: during a run it stops the run; during a recording it
    // first drops the click on the button itself.
    void on_record_clicked();
    // Pauses or resumes the recording.
    void pause_or_resume();
    // What the record hotkey does in the current state.
    void record_or_pause();
    // An input the hotkeys handed on: appended while recording.
    void record_step(ScriptEvent& event);
    // During a recording, asks whether to save it, discard it or go on; true
    // when the window may close.
    bool ask_before_losing();
    // Shows the recorded lines and the count that wait for the next frame.
    void flush_view();

    // With the setting "Config/WindowRelative" and a backend that sees
    // windows, each stretch made in one window plays relative to it.
    void set_window_relative(bool on) { window_relative_ = on; }

    // One map per recorded event, in recording order.
    const Json& entries() const { return record_; }
    // Events recorded since the recording started.
    int count() const { return actioncount_; }

    // How often recording updates the log view.
    static constexpr int record_view_interval_ms = 16;

private:
    // After Cancel on the close question: whether an event is part of the
    // answer, still on its way from the listener (a click in answer_area_, the
    // release of a key pressed while the question was up, or the press of a
    // key that answers it). The first event that is not ends the wait.
    bool answer_part(const ScriptEvent& event);
    // Whether a recorded position lies on the Record/Finish button.
    bool on_record_button(const Json& action) const;

    UIFunc& window_;
    Json record_ = Json::array();
    // The window each entry of record_ was made in, with window_relative_.
    bool window_relative_ = false;
    std::vector<std::optional<WindowInfo>> record_windows_;
    int actioncount_ = 0;
    // Entries below this index survived a failed save; Finish never drops them.
    std::size_t drop_floor_ = 0;
    // Set while the click on Record that started the recording may still arrive.
    bool skip_start_click_ = false;
    // Recorded lines and the count not yet shown; view_timer_ shows them.
    QStringList pending_log_lines_;
    QTimer view_timer_;
    bool answer_pending_ = false;
    bool answer_key_dropped_ = false;
    QRect answer_area_;
};

} // namespace reprisa
