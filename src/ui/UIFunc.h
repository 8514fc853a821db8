#pragma once

#include "Event/ScriptEvent.h"
#include "runner/Global.h"
#include "Util/Json.h"
#include "input/DesktopView.h"
#include "ui/Themes.h"
#include "ui_UIView.h"

#include <QIcon>
#include <QMainWindow>
#include <QMap>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstddef>
#include <memory>

class QAction;
class QApplication;
class QFileSystemWatcher;
class QMenu;
class QSystemTrayIcon;
class QPushButton;
class QSettings;
class QSoundEffect;
class QTranslator;

namespace reprisa {

class RunScriptClass;
namespace recorder {
class RecorderFront;
}

// The shared script list: file names of the folder "scripts", in display order,
// and the index of each name plus "current_index" (the file manager dialog's
// script). One of each per process; the window and the dialog use them on the
// GUI thread only.
extern QStringList scripts;
extern QMap<QString, int> scripts_map;

// Fills `scripts` from the folder "scripts" of the program folder (created when
// missing): names ending in ".txt" or ".json5", in the reverse of the listing.
void get_script_list_from_dir();
// Sets scripts_map[name] to its index for every listed name.
void update_script_map();
// Lists the folder again; keeps "current_index" on the script it named where
// that script is still listed (else the first). True when the list changed.
bool refresh_script_list();
// Where scripts are listed and recordings written: "scripts" in the program
// folder, or in the user's data folder when the program folder cannot be
// written. Chosen by get_script_list_from_dir.
QString scripts_folder();

// The main window and its controller. Everything here lives on the GUI thread:
// widgets, state, the record buffer, keys_pool, the settings and the runner
// pointer. Listener threads reach it only through queued signals; a runner
// reaches it through queued signals and follows `state` through the directly
// connected updateStateSignal.
class UIFunc : public QMainWindow, public Ui_UIView, public ThemeSet {
    Q_OBJECT
public:
    // playback: where the window's runners play, as the event front gave it.
    // recording: the recorder front start-up made; null gives one that cannot listen.
    explicit UIFunc(QApplication* app, PlaybackTarget playback = {},
                    std::shared_ptr<recorder::RecorderFront> recording = nullptr);
    ~UIFunc() override;

    void update_state(State state);

    // Commands: the buttons' handlers and what the hotkeys call.
    void OnBtrunButton();
    void recordMethod();
    void OnBtrecordButton();
    void pauseRecordMethod();
    void OnPauseRecordButton();
    void OnBtOpenScriptFilesButton();
    // What the launch and terminate hotkeys do to a run; each does nothing in
    // a state that does not allow it.
    void pause_run();
    void resume_run();
    void stop_run();
    // The menus: the speed a launch plays at, deleting the selected script
    // after asking, and the run's progress in the status bar.
    double play_speed() const;
    void delete_selected_script();
    void show_progress(int step, int steps, qint64 pass, int passes, qint64 elapsed_ms, qint64 total_ms);

    // Every accepted input, on the GUI thread: the hotkey front, then the
    // recording step.
    void on_record_event(ScriptEvent event);
    // The hotkeys: assigns or dispatches a key or hotkey mouse-button name;
    // true when the combination is one of the three hotkeys.
    bool check_hotkeys(const QString& name);
    void OnHotkeyButton(QPushButton* button);
    // Ends an assignment and gives the button back the key it had.
    void end_hotkey_setting();
    // A hotkey as stored: the old key while its button waits for a new one.
    QString hotkey_text(const QPushButton* button) const;

    // Settings, script list, language, theme and sound.
    QSettings* loadconfig();
    void onconfigchange();
    void onchangelang();
    void onchangetheme();
    QString get_script_path();
    QString new_script_path();

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void updateStateSignal(State state);

public slots:
    void playtune(const QString& filename);
    void handle_runscript_status(bool succeed);
    void cursor_pos_change(const QPointF& pos);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

public:
    QApplication* app;
    State state = IDLE;
    QSettings* config = nullptr;
    QTranslator* trans = nullptr;
    QStringList& scripts;
    QSoundEffect* player = nullptr;
    Json record = Json::array();
    // With the setting "Config/WindowRelative" (and a backend that sees
    // windows): the window each entry of `record` was made in, so that the
    // saved script plays each stretch made in one window relative to it.
    bool window_relative = false;
    std::vector<std::optional<WindowInfo>> record_windows;
    int actioncount = 0;
    // The current or last runner; owned by the window, and kept until its thread
    // has finished even after the next launch replaces it.
    RunScriptClass* runthread = nullptr;
    const PlaybackTarget playback;
    // The recorder front the window records and takes its hotkeys through.
    const std::shared_ptr<recorder::RecorderFront> record_front;
    QStringList keys_pool;
    QPushButton* hotkey_set_btn = nullptr;

    // Shows the recorded lines and the count that wait for the next frame.
    void flush_record_view();

    // Drops the oldest lines once the log view holds twice log_view_lines.
    void trim_log_view();

    // Lines the log view keeps at least, and how often recording updates it.
    static constexpr int log_view_lines = 1000;
    static constexpr int record_view_interval_ms = 16;

private:
    // Keeps the three hotkeys from the focused application where the system
    // allows; again whenever one changes.
    void keep_hotkeys();
    QStringList kept_hotkeys;
    // Keys whose press completed a hotkey and whose release is still to come.
    QStringList swallowed_keys;
    // The part of on_record_event that the hotkeys own: true swallows the event.
    bool hotkey_front(const ScriptEvent& event);
    // Appends a handed-on event to the record buffer while recording.
    void record_step(ScriptEvent& event);
    void setup_menus();
    // The tray icon: what the window is doing, its status as the tooltip, and
    // the commands; closing or minimising to it when the setting asks.
    void setup_tray();
    void update_tray();
    // What the launch and record hotkeys do in the current state.
    void launch_or_pause();
    void record_or_pause();
    void terminate_command();
    bool quitting = false;
    State tray_state = State(-1);
    bool to_tray() const;

public:
    QSystemTrayIcon* tray = nullptr;
    QMenu* tray_menu = nullptr;
    // The icons of idle, recording, playing and paused, made on first use.
    QIcon tray_icon(State state);
    // "Reprisa - " and the selected script, then the whole status line.
    QString tray_tooltip() const;
    QAction* tray_stop = nullptr;

private:
    // Puts the window where it was when it last closed.
    void restore_position();
    // During a recording, asks whether to save it, discard it or go on;
    // true when the window may close.
    bool ask_before_losing_recording();
    // Brings a runner that may still play to its end before the window goes away.
    void stop_runner_for_close();
    // Says once, in the log and the log view, why `what` (settings or
    // recordings) will not persist (a read-only program folder, for example).
    void warn_not_persistent(const QString& reason, const char* what);

    // Launch and Record say what a click does in the current state.
    void label_command_buttons();
    // Accessible names, in the window's language.
    void name_controls();

    // Shows a status text in the window's language; `source` is the English
    // text, which the log and a language switch go by.
    void set_status(const QString& source);
    // Shows status_source, with the speed while a run plays.
    void show_status();
    static QString translated_status(const QString& source);
    // A line of the runner's for the log view, in the window's language.
    static QString translated_log(const QString& line);
    QString status_source;
    void set_pause_label(const char* source);
    const char* pause_label_source = "Pause Record";
    // Set once the start-up language is in place: later switches are choices.
    bool language_restored = false;

    // The status line while a run is paused, and the text it shows again on resume.
    static QString paused_status(const QString& running);
    QString resume_status;
    // What the button being assigned showed before the click.
    QString hotkey_old_text;
    static QString hotkey_prompt();
    // The label beside a hotkey button, as the window shows it.
    QString role_name(const QPushButton* button) const;

    bool persistence_warned = false;
    // Takes a name out of the list again and selects `select` (else the first).
    void forget_script(const QString& name, const QString& select);
    // Entries below this index survived a failed save; Finish never drops them.
    std::size_t drop_floor = 0;
    // Set while the click on Record that started the recording may still arrive.
    bool skip_start_click = false;
    // Recorded lines and the count not yet shown; record_view_timer shows them.
    QStringList pending_log_lines;
    QTimer record_view_timer;
    // After Cancel on the close question: whether an event is part of the
    // answer, still on its way from the listener (a click in answer_area, the
    // release of a key pressed while the question was up, or the press of a
    // key that answers it). The first event that is not ends the wait.
    bool answer_part(const ScriptEvent& event);
    bool answer_pending = false;
    bool answer_key_dropped = false;
    QRect answer_area;
    // Whether a recorded position lies on the Record/Finish button.
    bool on_record_button(const Json& action) const;

    // The script list follows the folder: a change there relists it once the
    // burst of changes (a copy, a save through a temporary file) has settled.
    QFileSystemWatcher* scripts_watcher = nullptr;
    QTimer relist_timer;
    void follow_scripts_folder();
    static constexpr int relist_delay_ms = 50;
};

} // namespace reprisa
