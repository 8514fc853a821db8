#include "ui/UIFunc.h"

#include "script/FractionText.h"
#include "Plugin/Manager.h"
#include "Recorder/RecordScript.h"
#include "Recorder/Recorder.h"
#include "Util/AtomicFile.h"
#include "Util/Log.h"
#include "Util/Paths.h"
#include "runner/RunScriptClass.h"
#include "ui/HotkeySettings.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalBlocker>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QSoundEffect>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QTranslator>
#include <QUrl>

#include <algorithm>
#include <charconv>
#include <optional>
#include <cmath>
#include <sstream>

namespace reprisa {

QStringList scripts;
QMap<QString, int> scripts_map{{"current_index", 0}};

namespace {

const QString chinese = QStringLiteral("简体中文");
const QString english = QStringLiteral("English");

// The folder chosen by get_script_list_from_dir.
QString& chosen_scripts_folder() {
    static QString folder;
    return folder;
}

// Why no scripts folder could be made; empty when one exists.
QString& scripts_folder_problem() {
    static QString problem;
    return problem;
}

// Whether a file can be made in the folder, made first when missing. Asked of
// the folder itself rather than its permission bits, which say nothing about
// a read-only mount or the superuser.
bool can_write_in(const QString& folder) {
    if (!QDir().mkpath(folder)) {
        return false;
    }
    QTemporaryFile probe(QDir(folder).filePath("XXXXXX.probe"));
    return probe.open();
}

// The shortest text that reads back to the same value; whole numbers without a
// decimal point, as the cursor label shows them.
QString shortest(double value) {
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
        return QString::number(static_cast<long long>(value));
    }
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return QString::fromLatin1(buffer, static_cast<int>(end - buffer));
}

int setting_as_integer(const QSettings& config, const QString& key, int fallback) {
    bool ok = false;
    const int value = config.value(key).toString().trimmed().toInt(&ok);
    return ok ? value : fallback;
}

// A recorded mouse position in screen pixels: fractions (numbers or fraction
// texts) of the primary screen, or pixels where several monitors are recorded.
std::optional<QPointF> recorded_pixels(const Json& action) {
    if (!action.is_array() || action.size() != 2) {
        return std::nullopt;
    }
    double xy[2];
    for (int i = 0; i < 2; ++i) {
        const Json& value = action[static_cast<std::size_t>(i)];
        const int side = i == 0 ? ScreenWidth : ScreenHeight;
        if (value.is_number()) {
            xy[i] = flag_multiplemonitor ? value.get<double>() : value.get<double>() * side;
        } else if (const auto fraction =
                       value.is_string() ? parse_fraction_text(value.get<std::string>()) : std::optional<double>()) {
            xy[i] = *fraction * side;
        } else {
            return std::nullopt;
        }
    }
    return QPointF(xy[0], xy[1]);
}

// The list's order: by name, ignoring case, then by case so the order is total.
bool script_name_less(const QString& a, const QString& b) {
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : a < b;
}

// The script files of a folder: names ending in ".txt" or ".json5", by name.
QStringList list_scripts_in(const QString& folder) {
    QStringList listed;
    for (const QString& name :
         QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted)) {
        if (name.endsWith(".txt") || name.endsWith(".json5")) {
            listed << name;
        }
    }
    std::sort(listed.begin(), listed.end(), script_name_less);
    return listed;
}

bool is_left_click_part(const Json& action_type) {
    return action_type == "mouse left down" || action_type == "mouse left up";
}

} // namespace

QString scripts_folder() {
    return chosen_scripts_folder().isEmpty() ? to_abs_path({"scripts"}) : chosen_scripts_folder();
}

void get_script_list_from_dir() {
    QString folder = to_abs_path({"scripts"});
    scripts_folder_problem().clear();
    if (!can_write_in(folder)) {
        // A program folder that cannot be written (installed read-only, a
        // read-only mount): recordings go to the user's data folder instead.
        const QString data =
            QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath("reprisa/scripts");
        if (can_write_in(data)) {
            spdlog::warn("Cannot write in '{}'; scripts are kept in '{}'",
                         QDir::toNativeSeparators(folder).toStdString(), QDir::toNativeSeparators(data).toStdString());
            folder = data;
        } else {
            scripts_folder_problem() = "Cannot create the folder '" + QDir::toNativeSeparators(folder) + "'";
        }
    }
    chosen_scripts_folder() = folder;
    scripts = list_scripts_in(folder);
}

void update_script_map() {
    for (int i = 0; i < scripts.size(); ++i) {
        scripts_map[scripts[i]] = i;
    }
}

bool refresh_script_list() {
    const QStringList listed = list_scripts_in(scripts_folder());
    if (listed == scripts) {
        return false;
    }
    // The dialog's script stays its script wherever the name now stands.
    const QString current = scripts.value(scripts_map.value("current_index", 0));
    scripts = listed;
    const int current_index = std::max(0, static_cast<int>(scripts.indexOf(current)));
    scripts_map.clear();
    scripts_map["current_index"] = current_index;
    update_script_map();
    return true;
}

UIFunc::UIFunc(QApplication* application, PlaybackTarget target, std::shared_ptr<recorder::RecorderFront> front)
    : QMainWindow(nullptr), scripts(reprisa::scripts), playback(std::move(target)),
      record_front(front ? std::move(front) : std::make_shared<recorder::RecorderFront>()) {
    spdlog::info("assets root:{0}", get_assets_path().toStdString());
    setupUi(this);
    app = application;
    state = IDLE;
    config = loadconfig();
    // The log folder's limit may also be a setting; the environment's wins.
    if (config->contains("Config/LogFolderLimit") && qEnvironmentVariableIsEmpty("REPRISA_LOG_FOLDER_LIMIT")) {
        const QString limit = config->value("Config/LogFolderLimit").toString();
        if (const auto bytes = parse_byte_size(limit.toStdString())) {
            limit_log_folder(*bytes);
        } else {
            spdlog::warn("config.ini: LogFolderLimit '{}' is no size; the log folder keeps at most 1G",
                         limit.toStdString());
        }
    }
    setFocusPolicy(Qt::NoFocus);
    trans = new QTranslator(this);

    // Language.
    choice_language->addItems({chinese, english});
    connect(choice_language, &QComboBox::currentTextChanged, this, &UIFunc::onchangelang);
    // The language the user chose last; the system's until one was chosen (the
    // default file's "Language=zh-cn" is no choice).
    QString language = QLocale::system().name() == "zh_CN" ? chinese : english;
    if (config->value("Config/LanguageChosen").toBool()) {
        language = config->value("Config/Language").toString() == "zh-cn" ? chinese : english;
    }
    choice_language->setCurrentText(language);
    onchangelang();
    language_restored = true;

    // Script list.
    get_script_list_from_dir();
    update_script_map();
    choice_script->addItems(scripts);
    if (!scripts.isEmpty()) {
        choice_script->setCurrentIndex(0);
    }

    PluginManager::reload();

    choice_theme->addItem("Default");
    choice_theme->addItems(list_themes());

    // Restore, before any change handler is connected, so nothing is written back.
    // A count the spin box cannot hold loads as 1: clamped, -7 would become 0,
    // which plays until stopped.
    const int loops = setting_as_integer(*config, "Config/LoopTimes", 1);
    stimes->setValue(loops >= stimes->minimum() && loops <= stimes->maximum() ? loops : 1);
    mouse_move_interval_ms->setValue(setting_as_integer(*config, "Config/Precision", 200));
    const int theme = choice_theme->findText(config->value("Config/Theme", "Default").toString());
    if (theme >= 0) {
        choice_theme->setCurrentIndex(theme);
    }
    if (config->contains("Config/Script")) {
        const int script = scripts.indexOf(config->value("Config/Script").toString());
        if (script >= 0) {
            choice_script->setCurrentIndex(script);
        }
    }

    restore_position();

    connect(stimes, &QSpinBox::valueChanged, this, &UIFunc::onconfigchange);
    connect(mouse_move_interval_ms, &QSpinBox::valueChanged, this, &UIFunc::onconfigchange);
    connect(mouse_move_interval_ms, &QSpinBox::valueChanged, record_front.get(),
            &recorder::RecorderFront::set_interval);
    connect(choice_theme, &QComboBox::currentTextChanged, this, &UIFunc::onchangetheme);
    connect(choice_script, &QComboBox::currentTextChanged, this, &UIFunc::onconfigchange);
    connect(choice_script, &QComboBox::currentTextChanged, this, &UIFunc::update_tray);

    const HotkeySettings hotkeys = read_hotkey_settings(*config, recorder::key_combination_trigger);
    hotkey_stop->setText(hotkeys.stop);
    hotkey_start->setText(hotkeys.start);
    hotkey_record->setText(hotkeys.record);
    for (const QString& warning : hotkeys.warnings) {
        spdlog::warn("{}", warning.toStdString());
        textlog->append(warning);
    }
    window_relative = playback.desktop && config->value("Config/WindowRelative", false).toBool();

    onchangetheme();

    connect(textlog, &QTextEdit::textChanged, this, [this] { textlog->moveCursor(QTextCursor::End); });
    // Nothing is ever undone in a read-only log; an undo history would keep
    // every line ever shown.
    textlog->setUndoRedoEnabled(false);
    record_view_timer.setSingleShot(true);
    record_view_timer.setInterval(record_view_interval_ms);
    connect(&record_view_timer, &QTimer::timeout, this, &UIFunc::flush_record_view);

    player = new QSoundEffect(this);
    volumeSlider->setValue(50);
    connect(volumeSlider, &QSlider::valueChanged, this, [this](int value) { player->setVolume(value / 100.0); });
    player->setVolume(0.5);

    record = Json::array();
    actioncount = 0;
    runthread = nullptr;

    setup_menus();
    // The tray icon comes once the window is up: finding the tray and making
    // the icon costs start-up time the window need not wait for.
    QTimer::singleShot(0, this, &UIFunc::setup_tray);

    connect(btrun, &QPushButton::clicked, this, &UIFunc::launch_or_pause);
    connect(btrecord, &QPushButton::clicked, this, &UIFunc::OnBtrecordButton);
    connect(btpauserecord, &QPushButton::clicked, this, &UIFunc::OnPauseRecordButton);
    connect(bt_open_script_files, &QPushButton::clicked, this, &UIFunc::OnBtOpenScriptFilesButton);

    for (QWidget* widget : {static_cast<QWidget*>(choice_language), static_cast<QWidget*>(choice_script),
                            static_cast<QWidget*>(btrun), static_cast<QWidget*>(btrecord),
                            static_cast<QWidget*>(btpauserecord), static_cast<QWidget*>(bt_open_script_files)}) {
        widget->installEventFilter(this);
    }

    keys_pool.clear();
    hotkey_set_btn = nullptr;
    for (QPushButton* button : {hotkey_stop, hotkey_start, hotkey_record}) {
        connect(button, &QPushButton::clicked, this, [this, button] { OnHotkeyButton(button); });
    }

    if (!scripts_folder_problem().isEmpty()) {
        warn_not_persistent(scripts_folder_problem(), "recordings");
    }

    scripts_watcher = new QFileSystemWatcher(this);
    scripts_watcher->addPath(scripts_folder());
    relist_timer.setSingleShot(true);
    relist_timer.setInterval(relist_delay_ms);
    connect(scripts_watcher, &QFileSystemWatcher::directoryChanged, &relist_timer, qOverload<>(&QTimer::start));
    connect(&relist_timer, &QTimer::timeout, this, &UIFunc::follow_scripts_folder);

    std::ostringstream thread;
    thread << QThread::currentThreadId();
    spdlog::debug("Initialize at thread {}", thread.str());

    // A display without the RECORD extension still gets a window; only
    // recording and the hotkeys are lost, and the log view says why.
    try {
        record_front->setuphook();
    } catch (const std::exception& error) {
        log_current_exception("setuphook");
        textlog->append(QCoreApplication::translate("UIView", "Recording is not possible: %1")
                            .arg(QString::fromStdString(error.what())));
    }
    keep_hotkeys();
    record_front->set_callback(this, [this](const ScriptEvent& event) { on_record_event(event); });
    record_front->set_cursor_pose_change(this, [this](double x, double y) { cursor_pos_change(QPointF(x, y)); });
    record_front->set_interval(mouse_move_interval_ms->value());
}

UIFunc::~UIFunc() {
    stop_runner_for_close();
}

void UIFunc::warn_not_persistent(const QString& reason, const char* what) {
    if (persistence_warned) {
        return;
    }
    flush_record_view();
    persistence_warned = true;
    const QString message = reason + "; " + what + " will not be kept";
    spdlog::warn("{}", message.toStdString());
    textlog->append(message);
}

void UIFunc::update_state(State new_state) {
    state = new_state;
    emit updateStateSignal(new_state);
    const bool idle = new_state == IDLE;
    const bool recording = new_state == RECORDING || new_state == PAUSE_RECORDING;
    const bool playing = new_state == RUNNING || new_state == PAUSE_RUNNING;
    for (QPushButton* button : {hotkey_start, hotkey_stop, hotkey_record}) {
        button->setEnabled(idle);
    }
    // While a run plays, Launch pauses and resumes it and Record stops it.
    btrun->setEnabled(idle || playing);
    btrecord->setEnabled(idle || recording || playing);
    btpauserecord->setEnabled(recording);
    label_command_buttons();
    actionStop->setEnabled(playing);
    if (!status_source.isEmpty()) {
        show_status();
    }
    update_tray();
    actionDeleteScript->setEnabled(idle);
    // The button that waits for a key stays clickable: a second click cancels.
    if (new_state == SETTING_HOT_KEYS && hotkey_set_btn != nullptr) {
        hotkey_set_btn->setEnabled(true);
    }
}

void UIFunc::label_command_buttons() {
    const auto tr = [](const char* text) { return QCoreApplication::translate("UIView", text); };
    btrun->setText(tr(state == RUNNING ? "Pause" : state == PAUSE_RUNNING ? "Resume" : "Launch"));
    btrecord->setText(tr(state == RUNNING || state == PAUSE_RUNNING       ? "Stop"
                         : state == RECORDING || state == PAUSE_RECORDING ? "Finish"
                                                                          : "Record"));
}

void UIFunc::name_controls() {
    // Each control is named by the label beside it; the hotkey buttons show a
    // key name, which alone says nothing of what the key does.
    const std::pair<QWidget*, QLabel*> labelled[] = {
        {choice_language, label_language}, {choice_script, label_script},
        {stimes, label_run_times},         {mouse_move_interval_ms, label_execute_interval},
        {choice_theme, label_theme},       {volumeSlider, label_volume}};
    for (const auto& [widget, label] : labelled) {
        widget->setAccessibleName(label->text());
        label->setBuddy(widget);
    }
    for (QPushButton* button : {hotkey_start, hotkey_record, hotkey_stop}) {
        button->setAccessibleName(QCoreApplication::translate("UIView", "%1 hotkey").arg(role_name(button)));
    }
    bt_open_script_files->setAccessibleName(QCoreApplication::translate("UIView", "Manage the script file"));
    textlog->setAccessibleName(QCoreApplication::translate("UIView", "Log"));
    tnumrd->setAccessibleName(QCoreApplication::translate("UIView", "Status"));
}

void UIFunc::recordMethod() {
    flush_record_view();
    if (state == IDLE) {
        spdlog::info("Record start");
        textlog->clear();
        // Asked of the English text too: a translated status line says neither word.
        const QString status = tnumrd->text() + "\n" + status_source;
        if (status.contains("running") || status.contains("recorded")) {
            textlog->append(QCoreApplication::translate(
                "UIView", "Recording not started: the status line still reports a run or a recording."));
            return;
        }
        btrecord->setText(QCoreApplication::translate("UIView", "Finish"));
        set_status("0 actions recorded");
        if (const std::string notice = record_front->position_notice(); !notice.empty()) {
            spdlog::info("{}", notice);
            textlog->append(QString::fromStdString(notice));
        }
        record = Json::array();
        record_windows.clear();
        drop_floor = 0;
        skip_start_click = false;
        answer_pending = false;
        update_state(RECORDING);
        return;
    }
    if (state != RECORDING && state != PAUSE_RECORDING) {
        return;
    }
    spdlog::info("Record stop");
    const QString selected_before = choice_script->currentText();
    const QString path = new_script_path();
    const std::string document =
        recorder::record_document(window_relative ? recorder::group_by_window(record, record_windows) : record);
    try {
        write_new_file(path, document);
    } catch (const std::exception& error) {
        // The recording stays in the buffer and the window keeps recording, so
        // finishing again once the cause is fixed saves the same events. The
        // list shows only files that exist: the name goes again. A copy goes to
        // a temporary file meanwhile, should the window end first.
        log_current_exception("Saving the recording");
        forget_script(QFileInfo(path).fileName(), selected_before);
        drop_floor = record.size();
        textlog->append(QString::fromStdString(error.what()));
        try {
            const QString kept = recorder::save_fallback(document);
            spdlog::error("The recording was saved to the temporary file {} instead", kept.toStdString());
            textlog->append(QString("The recording was saved to the temporary file %1 instead").arg(kept));
        } catch (const std::exception& kept_error) {
            spdlog::error("{}", kept_error.what());
            textlog->append(QString::fromStdString(kept_error.what()));
        }
        set_status("recording not saved, see the log view");
        return;
    }
    btrecord->setText(QCoreApplication::translate("UIView", "Record"));
    set_status("finished");
    record = Json::array();
    record_windows.clear();
    actioncount = 0;
    drop_floor = 0;
    choice_script->setCurrentIndex(scripts.indexOf(QFileInfo(path).fileName()));
    set_pause_label("Pause Record");
    update_state(IDLE);
}

bool UIFunc::answer_part(const ScriptEvent& event) {
    if (event.event_type == "EM") {
        if (event.action_type == "mouse move") {
            return false; // the user's, and the answer's click may still follow
        }
        const auto pixels = recorded_pixels(event.action);
        if (is_left_click_part(event.action_type) && pixels && QRectF(answer_area).contains(*pixels)) {
            if (event.action_type == "mouse left up") {
                answer_area = QRect(); // the click is over; a key's release may still come
            }
            return true;
        }
    } else if (event.action_type == "key down" && !answer_key_dropped && event.action.is_array() &&
               event.action.size() >= 2 && event.action[1].is_string()) {
        // The press of a key that answers the box (Escape, or Enter or Space
        // on its Cancel button) may also come late; its release then follows.
        static const QStringList answering{"esc", "escape", "enter", "return", "space"};
        if (answering.contains(QString::fromStdString(event.action[1].get<std::string>()).toLower())) {
            answer_key_dropped = true;
            return true;
        }
    } else if (event.action_type == "key up" && event.action.is_array() && event.action.size() >= 2) {
        // A release whose press the recording does not hold: the key that answered.
        const Json& name = event.action[1];
        for (auto entry = record.rbegin(); entry != record.rend(); ++entry) {
            if ((*entry)["event_type"] == "EK" && (*entry)["action"].is_array() && (*entry)["action"].size() >= 2 &&
                (*entry)["action"][1] == name) {
                if ((*entry)["action_type"] == "key down") {
                    answer_pending = false;
                    return false;
                }
                break;
            }
        }
        return true;
    }
    answer_pending = false;
    return false;
}

bool UIFunc::on_record_button(const Json& action) const {
    const auto pixels = recorded_pixels(action);
    if (!pixels) {
        return false;
    }
    const QRect button(btrecord->mapToGlobal(QPoint(0, 0)), btrecord->size());
    return QRectF(button).adjusted(-1, -1, 1, 1).contains(*pixels);
}

void UIFunc::OnBtrecordButton() {
    if (state == RUNNING || state == PAUSE_RUNNING) {
        stop_run();
        return;
    }
    if (state == RECORDING || state == PAUSE_RECORDING) {
        // Drops the click on this button itself: its press and release, where
        // they have already arrived. Those still on their way from the listener
        // come after the window is idle and are not recorded; earlier input is
        // never dropped in their place.
        for (int i = 0; i < 2 && record.size() > drop_floor; ++i) {
            const Json& last = record.back();
            if (!is_left_click_part(last["action_type"]) || !on_record_button(last["action"])) {
                break;
            }
            record.erase(record.end() - 1);
            if (record_windows.size() > record.size()) {
                record_windows.pop_back();
            }
        }
    }
    recordMethod();
    // The press and release of the click that started the recording, or of a
    // Finish whose file could not be written, may still be on their way from the
    // listener; they are not part of the recording.
    skip_start_click = state == RECORDING;
}

void UIFunc::pauseRecordMethod() {
    flush_record_view();
    if (state == PAUSE_RECORDING) {
        spdlog::info("Record resume");
        set_pause_label("Pause");
        update_state(RECORDING);
    } else if (state == RECORDING) {
        spdlog::info("Record pause");
        set_pause_label("Continue");
        set_status("record paused");
        update_state(PAUSE_RECORDING);
    }
}

void UIFunc::OnPauseRecordButton() {
    pauseRecordMethod();
}

void UIFunc::on_record_event(ScriptEvent event) {
    if (hotkey_front(event)) {
        return;
    }
    record_step(event);
}

void UIFunc::record_step(ScriptEvent& event) {
    if (state != RECORDING) {
        return;
    }
    if (answer_pending && answer_part(event)) {
        return;
    }
    if (skip_start_click) {
        if (event.event_type == "EM" && is_left_click_part(event.action_type) && on_record_button(event.action)) {
            skip_start_click = event.action_type != "mouse left up";
            return;
        }
        skip_start_click = false;
    }
    record.push_back(recorder::to_record_entry(event, flag_multiplemonitor));
    if (window_relative) {
        std::optional<WindowInfo> window;
        catch_all("window_of_entry", [&] {
            window = recorder::window_of_entry(*playback.desktop, record.back(), ScreenWidth, ScreenHeight);
        });
        record_windows.push_back(std::move(window));
    }
    actioncount += 1;
    const std::string text = event.to_string();
    spdlog::debug("Recorded {}", text);
    // The status line and the log view follow once per frame rather than once
    // per event: at a thousand inputs a second, redrawing them for each one
    // would stall the window.
    pending_log_lines.push_back(QString::fromStdString(text));
    if (!record_view_timer.isActive()) {
        record_view_timer.start();
    }
}

void UIFunc::flush_record_view() {
    record_view_timer.stop();
    if (pending_log_lines.isEmpty()) {
        return;
    }
    set_status(QString::number(actioncount) + " actions recorded");
    textlog->append(pending_log_lines.join('\n'));
    pending_log_lines.clear();
    trim_log_view();
}

void UIFunc::trim_log_view() {
    // A long recording or run keeps every event in its buffer or script, but the
    // log view only its newest lines, so it neither grows without end nor slows.
    // Lines go in chunks: removing the first line at every append would lay the
    // whole view out again each time.
    QTextDocument* document = textlog->document();
    if (document->blockCount() <= 2 * log_view_lines) {
        return;
    }
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, document->blockCount() - log_view_lines);
    cursor.removeSelectedText();
    textlog->moveCursor(QTextCursor::End);
}

bool UIFunc::eventFilter(QObject* watched, QEvent* event) {
    // While idle the window works with the keyboard alone. Otherwise keys are
    // input being recorded or played, and must not click or choose here.
    const bool filtered =
        state != IDLE && (watched == choice_language || watched == choice_script || watched == btrun ||
                          watched == btrecord || watched == btpauserecord || watched == bt_open_script_files);
    if (filtered && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        // Tab still moves the focus on: the window is never a keyboard trap.
        const int key = static_cast<QKeyEvent*>(event)->key();
        return key != Qt::Key_Tab && key != Qt::Key_Backtab;
    }
    return QMainWindow::eventFilter(watched, event);
}

bool UIFunc::ask_before_losing_recording() {
    if (state != RECORDING && state != PAUSE_RECORDING) {
        return true;
    }
    flush_record_view();
    QMessageBox box(QMessageBox::Question, windowTitle(),
                    QCoreApplication::translate("UIView", "A recording is in progress. Save it before closing?"),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setDefaultButton(QMessageBox::Save);
    // The clicks that answer the question are no part of the recording.
    const State before = state;
    update_state(PAUSE_RECORDING);
    const int answer = box.exec();
    // The listener's report of the answer may come after the box has gone:
    // its click on the box and the release of its key are dropped then too.
    answer_area = box.frameGeometry();
    answer_pending = before == RECORDING;
    answer_key_dropped = false;
    update_state(before);
    switch (answer) {
    case QMessageBox::Save:
        recordMethod();
        // A save that failed keeps the window open with the recording.
        return state == IDLE;
    case QMessageBox::Discard:
        spdlog::info("Recording discarded");
        return true;
    default:
        return false;
    }
}

void UIFunc::setup_menus() {
    // One speed at a time, as the player's --speed: every delay divided by it.
    auto* speeds = new QActionGroup(this);
    for (QAction* action : {actionSpeed025, actionSpeed05, actionSpeed1, actionSpeed2, actionSpeed4, actionSpeed10}) {
        speeds->addAction(action);
    }
    connect(actionStop, &QAction::triggered, this, &UIFunc::stop_run);
    connect(actionOpenScriptsFolder, &QAction::triggered, this, [this] {
        const QString folder = QDir::toNativeSeparators(scripts_folder());
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(scripts_folder()))) {
            spdlog::warn("Cannot open the scripts folder '{}': no program to open folders", folder.toStdString());
            QMessageBox::warning(this, QCoreApplication::translate("UIView", "Cannot open the scripts folder"),
                                 QCoreApplication::translate("UIView", "No program to open folders was found. The "
                                                                       "scripts are in %1")
                                     .arg(folder));
        }
    });
    connect(actionDeleteScript, &QAction::triggered, this, &UIFunc::delete_selected_script);
    connect(actionAbout, &QAction::triggered, this, [this] {
        QMessageBox::about(this, QCoreApplication::translate("UIView", "About Reprisa"),
                           QCoreApplication::translate("UIView", "Reprisa %1\nRecords keyboard and mouse input into "
                                                                 "scripts and plays them back.")
                               .arg(REPRISA_VERSION));
    });
}

void UIFunc::setup_tray() {
    actionCloseToTray->setChecked(config->value("Config/CloseToTray", false).toBool());
    connect(actionCloseToTray, &QAction::toggled, this,
            [this](bool on) { config->setValue("Config/CloseToTray", on); });
    tray = new QSystemTrayIcon(this);
    tray_menu = new QMenu(this);
    const auto add = [this](const char* text, auto slot) {
        QAction* action = tray_menu->addAction(QCoreApplication::translate("UIView", text));
        action->setProperty("source", text);
        connect(action, &QAction::triggered, this, slot);
    };
    add("Launch/Pause", &UIFunc::launch_or_pause);
    add("Record/Pause", &UIFunc::record_or_pause);
    add("Stop", &UIFunc::terminate_command);
    tray_stop = tray_menu->actions().constLast();
    add("Show window", [this] {
        showNormal();
        raise();
        activateWindow();
    });
    add("Quit", [this] {
        quitting = true;
        close();
    });
    tray->setContextMenu(tray_menu);
    connect(tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) {
            showNormal();
            raise();
            activateWindow();
        }
    });
    update_tray();
    // Where no tray runs the icon stays hidden; the window is all there is.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray->show();
    }
}

QIcon UIFunc::tray_icon(State of) {
    // The window's icon with a badge whose shape says the state even where its
    // colour cannot be told apart: a dot recording, a triangle playing, two
    // bars paused, and two bars in a ring for a paused recording. The badge
    // sits on a dark disc, so that it stands out from the icon's own red.
    QPixmap pixmap = windowIcon().pixmap(32, 32);
    if (of != RECORDING && of != RUNNING && of != PAUSE_RUNNING && of != PAUSE_RECORDING) {
        return QIcon(pixmap);
    }
    const QColor red(235, 50, 50);
    const QColor green(60, 200, 80);
    const QColor amber(245, 180, 30);
    const QPointF centre(22.5, 22.5);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(QColor(30, 30, 30));
    painter.drawEllipse(centre, 9, 9);
    painter.setPen(Qt::NoPen);
    const auto bars = [&](QColor colour, qreal height) {
        painter.setBrush(colour);
        painter.drawRect(QRectF(centre.x() - 3.5, centre.y() - height / 2, 2.5, height));
        painter.drawRect(QRectF(centre.x() + 1, centre.y() - height / 2, 2.5, height));
    };
    switch (of) {
    case RECORDING:
        painter.setBrush(red);
        painter.drawEllipse(centre, 5.5, 5.5);
        break;
    case RUNNING: {
        const QPointF triangle[] = {centre + QPointF(-3.5, -5.5), centre + QPointF(5.5, 0),
                                    centre + QPointF(-3.5, 5.5)};
        painter.setBrush(green);
        painter.drawPolygon(triangle, 3);
        break;
    }
    case PAUSE_RUNNING:
        bars(amber, 10);
        break;
    case PAUSE_RECORDING:
        painter.setPen(QPen(red, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(centre, 6.5, 6.5);
        painter.setPen(Qt::NoPen);
        bars(red, 6);
        break;
    default:
        break;
    }
    return QIcon(pixmap);
}

void UIFunc::update_tray() {
    if (tray == nullptr) {
        return;
    }
    const State shown = state == SETTING_HOT_KEYS ? IDLE : state;
    if (shown != tray_state) {
        tray_state = shown;
        tray->setIcon(tray_icon(shown));
    }
    tray->setToolTip(tray_tooltip());
    if (tray_stop != nullptr) {
        tray_stop->setEnabled(shown != IDLE);
    }
}

QString UIFunc::tray_tooltip() const {
    const QString script = choice_script->currentText();
    return QCoreApplication::translate("UIView", "Reprisa - %1\n%2")
        .arg(script.isEmpty() ? QCoreApplication::translate("UIView", "no script") : script, tnumrd->text());
}

void UIFunc::launch_or_pause() {
    if (state == IDLE) {
        OnBtrunButton();
    } else if (state == RUNNING) {
        pause_run();
    } else if (state == PAUSE_RUNNING) {
        resume_run();
    }
}

void UIFunc::record_or_pause() {
    if (state == IDLE) {
        recordMethod();
    } else if (state == RECORDING || state == PAUSE_RECORDING) {
        pauseRecordMethod();
    }
}

void UIFunc::terminate_command() {
    if (state == RUNNING || state == PAUSE_RUNNING) {
        stop_run();
    } else if (state == RECORDING || state == PAUSE_RECORDING) {
        recordMethod();
    }
}

void UIFunc::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && to_tray()) {
        // Hidden once the minimising has finished.
        QTimer::singleShot(0, this, &QWidget::hide);
    }
}

bool UIFunc::to_tray() const {
    return actionCloseToTray->isChecked() && tray != nullptr && tray->isVisible();
}

double UIFunc::play_speed() const {
    const std::pair<QAction*, double> speeds[] = {{actionSpeed025, 0.25}, {actionSpeed05, 0.5}, {actionSpeed1, 1},
                                                  {actionSpeed2, 2},      {actionSpeed4, 4},    {actionSpeed10, 10}};
    for (const auto& [action, speed] : speeds) {
        if (action->isChecked()) {
            return speed;
        }
    }
    return 1;
}

void UIFunc::delete_selected_script() {
    const QString name = choice_script->currentText();
    if (state != IDLE || name.isEmpty()) {
        return;
    }
    const auto answer = QMessageBox::question(
        this, QCoreApplication::translate("UIView", "Delete script"),
        QCoreApplication::translate("UIView", "Delete the script %1? This cannot be undone.").arg(name),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        return;
    }
    QFile file(QDir(scripts_folder()).filePath(name));
    if (!file.remove()) {
        spdlog::warn("Cannot delete '{}': {}", file.fileName().toStdString(), file.errorString().toStdString());
        textlog->append(QCoreApplication::translate("UIView", "Cannot delete '%1': %2")
                            .arg(QDir::toNativeSeparators(file.fileName()), file.errorString()));
        return;
    }
    spdlog::info("Deleted the script '{}'", file.fileName().toStdString());
    forget_script(name, QString());
}

void UIFunc::show_progress(int step, int steps, qint64 pass, int passes, qint64 elapsed_ms, qint64 total_ms) {
    const auto tr = [](const char* text) { return QCoreApplication::translate("UIView", text); };
    const auto seconds = [](qint64 ms) { return QString::number(static_cast<double>(ms) / 1000.0, 'f', 1); };
    const QString count = passes == 0 ? tr("until stopped") : QString::number(passes);
    statusbar->showMessage(tr("step %1 of %2, pass %3 of %4, %5 s of %6 s")
                               .arg(QString::number(step), QString::number(steps), QString::number(pass), count,
                                    seconds(elapsed_ms), seconds(total_ms)));
}

void UIFunc::restore_position() {
    const QStringList xy = config->value("Config/Position").toString().split(',');
    bool x_ok = false;
    bool y_ok = false;
    const QPoint position(xy.value(0).toInt(&x_ok), xy.value(1).toInt(&y_ok));
    // Only onto a screen that is still there: a monitor may have gone.
    if (xy.size() == 2 && x_ok && y_ok && QGuiApplication::screenAt(position) != nullptr) {
        move(position);
    }
}

void UIFunc::closeEvent(QCloseEvent* event) {
    if (!quitting && to_tray()) {
        hide();
        event->ignore();
        return;
    }
    quitting = false;
    if (!ask_before_losing_recording()) {
        event->ignore();
        return;
    }
    config->setValue("Config/Position", QString::number(pos().x()) + "," + QString::number(pos().y()));
    config->sync();
    record_front->dispose();
    if (state == PAUSE_RUNNING) {
        update_state(RUNNING);
    } else if (state == PAUSE_RECORDING) {
        update_state(RECORDING);
    }
    stop_runner_for_close();
    event->accept();
}

void UIFunc::handle_runscript_status(bool) {
    update_state(IDLE);
    statusbar->clearMessage();
}

void UIFunc::cursor_pos_change(const QPointF& pos) {
    label_cursor_pos->setText(
        QCoreApplication::translate("UIView", "Cursor pos: (%1, %2)").arg(shortest(pos.x()), shortest(pos.y())));
}

// Settings, script list, language, theme and sound.

QSettings* UIFunc::loadconfig() {
    const QString path = to_abs_path({"config.ini"});
    if (!QFileInfo::exists(path)) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Text)) {
            file.write("[Config]\nStartHotKey=f6\nStopHotKey=f9\nRecordHotKey=f10\nLoopTimes=1\nPrecision=200\n"
                       "Language=zh-cn\nTheme=Default\n");
            if (!file.flush()) {
                warn_not_persistent("Cannot write '" + QDir::toNativeSeparators(path) + "': " + file.errorString(),
                                    "settings");
            }
        } else {
            warn_not_persistent("Cannot create '" + QDir::toNativeSeparators(path) + "': " + file.errorString(),
                                "settings");
        }
    } else if (!QFileInfo(path).isWritable()) {
        warn_not_persistent("Cannot write '" + QDir::toNativeSeparators(path) + "': the file is read-only", "settings");
    }
    return new QSettings(path, QSettings::IniFormat, this);
}

void UIFunc::onconfigchange() {
    config->setValue("Config/LoopTimes", stimes->value());
    config->setValue("Config/Precision", mouse_move_interval_ms->value());
    config->setValue("Config/Theme", choice_theme->currentText());
    config->setValue("Config/Script", choice_script->currentText());
    config->setValue("Config/StartHotKey", hotkey_text(hotkey_start));
    config->setValue("Config/StopHotKey", hotkey_text(hotkey_stop));
    config->setValue("Config/RecordHotKey", hotkey_text(hotkey_record));
}

void UIFunc::onchangelang() {
    const QString language = choice_language->currentText();
    if (language == chinese || language == english) {
        // A missing file leaves the translator empty: the source texts show.
        (void)trans->load(get_assets_path({"i18n", language == chinese ? "zh-cn" : "en"}));
        app->installTranslator(trans);
        retranslateUi(this);
        if (language_restored) {
            config->setValue("Config/Language", language == chinese ? "zh-cn" : "en");
            config->setValue("Config/LanguageChosen", true);
        }
    }
    retranslateUi(this);
    // The form's texts are its idle ones; what the state shows is put back in
    // the new language.
    label_command_buttons();
    name_controls();
    set_pause_label(pause_label_source);
    if (tray_menu != nullptr) {
        for (QAction* action : tray_menu->actions()) {
            action->setText(QCoreApplication::translate("UIView", action->property("source").toByteArray()));
        }
    }
    if (!status_source.isEmpty()) {
        set_status(status_source);
    }
}

void UIFunc::set_pause_label(const char* source) {
    pause_label_source = source;
    btpauserecord->setText(QCoreApplication::translate("UIView", source));
}

void UIFunc::set_status(const QString& source) {
    status_source = source;
    show_status();
}

void UIFunc::show_status() {
    QString shown = translated_status(status_source);
    // While a run plays the line says how fast: delays are divided by the speed.
    if ((state == RUNNING || state == PAUSE_RUNNING) && runthread != nullptr) {
        shown = QCoreApplication::translate("UIView", "%1 (speed %2x)").arg(shown, QString::number(runthread->speed));
    }
    tnumrd->setText(shown);
    update_tray();
}

QString UIFunc::translated_status(const QString& source) {
    const auto tr = [](const char* text) { return QCoreApplication::translate("UIView", text); };
    static const QRegularExpression counted(QStringLiteral("^(\\d+) actions recorded$"));
    static const QRegularExpression pass(QStringLiteral("^(.*) running\\.\\.\\.\\.\\. Looptimes \\[(\\d+)/(\\d+)\\]$"));
    static const QRegularExpression running(QStringLiteral("^(.*) running\\.\\.$"));
    const QString paused = QStringLiteral("[paused] ");
    if (source.startsWith(paused)) {
        return tr("[paused] %1").arg(translated_status(source.mid(paused.size())));
    }
    if (const auto match = counted.match(source); match.hasMatch()) {
        return tr("%1 actions recorded").arg(match.captured(1));
    }
    if (const auto match = pass.match(source); match.hasMatch()) {
        return tr("%1 running..... Looptimes [%2/%3]").arg(match.captured(1), match.captured(2), match.captured(3));
    }
    if (const auto match = running.match(source); match.hasMatch()) {
        return tr("%1 running..").arg(match.captured(1));
    }
    // The fixed texts; anything else (a message already in the window's
    // language) shows as it is.
    return QCoreApplication::translate("UIView", source.toUtf8().constData());
}

QString UIFunc::translated_log(const QString& line) {
    // The runner's own lines; events, messages of the script and of the
    // system show as they are.
    const auto tr = [](const char* text) { return QCoreApplication::translate("UIView", text); };
    const QString rule = QStringLiteral("==============\n");
    for (const char* heading : {"An error occurred during runtime", "An error occurred while parsing script"}) {
        if (line == rule + heading) {
            return rule + tr(heading);
        }
    }
    if (line == QLatin1String("script run failed, please check your log file")) {
        return tr("script run failed, please check your log file");
    }
    static const QRegularExpression calling(
        QStringLiteral("^An error occurred while calling (.*), please check log file$"),
        QRegularExpression::DotMatchesEverythingOption);
    if (const auto match = calling.match(line); match.hasMatch()) {
        return tr("An error occurred while calling %1, please check log file").arg(match.captured(1));
    }
    return line;
}

void UIFunc::onchangetheme() {
    const QString theme = choice_theme->currentText();
    apply_stylesheet(app, theme == "Default" ? QStringLiteral("default") : theme);
    config->setValue("Config/Theme", theme);
}

void UIFunc::playtune(const QString& filename) {
    player->setSource(QUrl::fromLocalFile(get_assets_path({"sounds", filename})));
    player->play();
}

QString UIFunc::get_script_path() {
    const int index = choice_script->currentIndex();
    if (index < 0 || index >= scripts.size()) {
        return {};
    }
    const QString path = QDir(scripts_folder()).filePath(scripts[index]);
    spdlog::info("Script path: {0}", path.toStdString());
    return path;
}

void UIFunc::follow_scripts_folder() {
    // A folder removed and made again is watched again.
    if (scripts_watcher->directories().isEmpty()) {
        scripts_watcher->addPath(scripts_folder());
    }
    const QString selected = choice_script->currentText();
    if (!refresh_script_list()) {
        return;
    }
    {
        const QSignalBlocker quiet(choice_script);
        choice_script->clear();
        choice_script->addItems(scripts);
        choice_script->setCurrentIndex(std::max(0, static_cast<int>(scripts.indexOf(selected))));
    }
    // Only a selection that had to move is a change to keep.
    if (choice_script->currentText() != selected) {
        onconfigchange();
    }
}

void UIFunc::forget_script(const QString& name, const QString& select) {
    scripts.removeAll(name);
    scripts_map.remove(name);
    update_script_map();
    choice_script->clear();
    choice_script->addItems(scripts);
    const int index = scripts.indexOf(select);
    choice_script->setCurrentIndex(index >= 0 ? index : 0);
}

QString UIFunc::new_script_path() {
    const QDir folder(scripts_folder());
    const QString name = recorder::new_script_name(QDateTime::currentDateTime(), [&](const QString& candidate) {
        const QFileInfo entry(folder.filePath(candidate));
        return scripts.contains(candidate) || entry.exists() || entry.isSymLink();
    });
    const auto place = std::lower_bound(scripts.begin(), scripts.end(), name, script_name_less);
    const auto index = static_cast<int>(place - scripts.begin());
    scripts.insert(index, name);
    update_script_map();
    choice_script->clear();
    choice_script->addItems(scripts);
    choice_script->setCurrentIndex(index);
    return get_script_path();
}

} // namespace reprisa

// The meta-object code is compiled here, not in a unit of its own that would
// read the same headers again.
#include "moc_UIFunc.cpp"
