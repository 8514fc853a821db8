#pragma once

#include "Event/ScriptEvent.h"
#include "ui/HotkeyAssignment.h"
#include "ui/Recording.h"
#include "ui/RunController.h"
#include "ui/ScriptList.h"
#include "ui/Themes.h"
#include "ui/Tray.h"
#include "ui/WindowSettings.h"
#include "ui/WindowState.h"
#include "ui_UIView.h"

#include <QMainWindow>
#include <QPointF>
#include <QString>
#include <QTimer>

#include <memory>

class QApplication;
class QFileSystemWatcher;
class QSoundEffect;
class QTranslator;

namespace reprisa {

namespace recorder {
class RecorderFront;
}

// The main window: the view over the form, and the parts that give it its
// behaviour, each an object of its own (the run controller, the recording, the
// hotkeys, the tray and the settings). A new window feature is one more such
// object beside them, made and wired in the constructor.
//
// Everything here lives on the GUI thread: widgets, state, the record buffer,
// the hotkeys, the settings and the runner pointer. Listener threads reach it
// only through queued signals; a runner reaches it through queued signals and
// is stopped through the directly connected updateStateSignal.
class UIFunc : public QMainWindow, public ThemeSet {
    Q_OBJECT
public:
    // playback: where the window's runners play, as the event front gave it.
    // recording: the recorder front start-up made; null gives one that cannot listen.
    explicit UIFunc(QApplication* app, PlaybackTarget playback = {},
                    std::shared_ptr<recorder::RecorderFront> recording = nullptr);
    ~UIFunc() override;

    // The form: every widget under its object name.
    Ui_UIView ui;

    State state() const { return state_.get(); }
    const WindowState& window_state() const { return state_; }
    // Sets the state, emits updateStateSignal and makes the controls follow.
    void update_state(State state);

    WindowSettings& settings() { return settings_; }
    RunController& run() { return run_; }
    Recording& recording() { return recording_; }
    HotkeyAssignment& hotkeys() { return hotkeys_; }
    const HotkeyAssignment& hotkeys() const { return hotkeys_; }
    Tray& tray() { return tray_; }
    // The recorder front the window records and takes its hotkeys through.
    recorder::RecorderFront& record_front() { return *record_front_; }

    // Every accepted input, on the GUI thread: the hotkeys' front, then the
    // recording step.
    void on_record_event(ScriptEvent event);
    // Whatever plays or records ends: the terminate command of the tray.
    void terminate();

    // Shows a status text in the window's language; `source` is the English
    // text, which the log and a language switch go by.
    void set_status(const QString& source);
    const QString& status_source() const { return status_source_; }
    // A line of the runner's for the log view, in the window's language.
    static QString translated_log(const QString& line);
    void set_pause_label(const char* source);
    // The run's progress in the status bar.
    void show_progress(int step, int steps, qint64 pass, int passes, qint64 elapsed_ms, qint64 total_ms);
    // Drops the oldest lines once the log view holds twice log_view_lines.
    void trim_log_view();
    // Lines the log view keeps at least.
    static constexpr int log_view_lines = 1000;

    // Settings, script list, language, theme and sound.
    void apply_language();
    void apply_theme();
    void play_sound(const QString& filename);
    QSoundEffect* player() const { return player_; }
    QString get_script_path();
    QString new_script_path();
    // Takes a name out of the list again and selects `select` (else the first).
    void forget_script(const QString& name, const QString& select);
    // The "..." button: the script file manager dialog.
    void manage_script_files();
    // The menus: the speed a launch plays at, and deleting the selected
    // script after asking.
    double play_speed() const;
    void delete_selected_script();

    void show_cursor_pos(const QPointF& pos);

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void updateStateSignal(State state);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setup_menus();
    // Launch and Record say what a click does in the current state.
    void label_command_buttons();
    // Accessible names, in the window's language.
    void name_controls();
    // Shows status_source_, with the speed while a run plays.
    void show_status();
    static QString translated_status(const QString& source);
    // Says once, in the log and the log view, why `what` (settings or
    // recordings) will not persist (a read-only program folder, for example).
    void warn_not_persistent(const QString& reason, const char* what);
    // The script list follows the folder: a change there relists it once the
    // burst of changes (a copy, a save through a temporary file) has settled.
    void follow_scripts_folder();
    static constexpr int relist_delay_ms = 50;

    QApplication* app_;
    const std::shared_ptr<recorder::RecorderFront> record_front_;
    WindowState state_;
    // The parts, made in this order; each keeps a reference to the window.
    WindowSettings settings_;
    RunController run_;
    Recording recording_;
    HotkeyAssignment hotkeys_;
    Tray tray_;

    QTranslator* trans_ = nullptr;
    QSoundEffect* player_ = nullptr;
    QString status_source_;
    const char* pause_label_source_ = "Pause Record";
    // Set once the start-up language is in place: later switches are choices.
    bool language_restored_ = false;
    bool persistence_warned_ = false;
    QFileSystemWatcher* scripts_watcher_ = nullptr;
    QTimer relist_timer_;
};

} // namespace reprisa
