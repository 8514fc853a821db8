#include "ui/UIFunc.h"

#include "Plugin/Manager.h"
#include "Recorder/RecordScript.h"
#include "Recorder/Recorder.h"
#include "Util/Log.h"
#include "Util/Paths.h"
#include "runner/WindowRunner.h"
#include "ui/AnchorCapture.h"
#include "ui/HotkeySettings.h"
#include "ui/UIFileDialogFunc.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QKeyEvent>
#include <QLocale>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSoundEffect>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QTranslator>
#include <QUrl>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

namespace reprisa {
namespace {

const QString chinese = QStringLiteral("简体中文");
const QString english = QStringLiteral("English");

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

} // namespace

UIFunc::UIFunc(QApplication* application, PlaybackTarget playback, std::shared_ptr<recorder::RecorderFront> front)
    : QMainWindow(nullptr), app_(application),
      record_front_(front ? std::move(front) : std::make_shared<recorder::RecorderFront>()), settings_(*this),
      run_(*this, std::move(playback)), recording_(*this), hotkeys_(*this), tray_(*this) {
    spdlog::info("assets root:{0}", get_assets_path().toStdString());
    ui.setupUi(this);
    settings_.load();
    if (!settings_.problem().isEmpty()) {
        warn_not_persistent(settings_.problem(), "settings");
    }
    settings_.apply_log_folder_limit();
    setFocusPolicy(Qt::NoFocus);
    trans_ = new QTranslator(this);

    // Language.
    ui.choice_language->addItems({chinese, english});
    connect(ui.choice_language, &QComboBox::currentTextChanged, this, &UIFunc::apply_language);
    // The language the user chose last; the system's until one was chosen.
    QString language = QLocale::system().name() == "zh_CN" ? chinese : english;
    if (const QString chosen = settings_.chosen_language(); !chosen.isEmpty()) {
        language = chosen == "zh-cn" ? chinese : english;
    }
    ui.choice_language->setCurrentText(language);
    apply_language();
    language_restored_ = true;

    // Script list.
    get_script_list_from_dir();
    update_script_map();
    ui.choice_script->addItems(scripts);
    if (!scripts.isEmpty()) {
        ui.choice_script->setCurrentIndex(0);
    }

    PluginManager::reload();

    ui.choice_theme->addItem("Default");
    ui.choice_theme->addItems(list_themes());

    // Restore, before any change handler is connected, so nothing is written back.
    settings_.restore();
    settings_.restore_position();

    connect(ui.stimes, &QSpinBox::valueChanged, this, [this] { settings_.save(); });
    connect(ui.mouse_move_interval_ms, &QSpinBox::valueChanged, this, [this] { settings_.save(); });
    connect(ui.mouse_move_interval_ms, &QSpinBox::valueChanged, record_front_.get(),
            &recorder::RecorderFront::set_interval);
    connect(ui.choice_theme, &QComboBox::currentTextChanged, this, &UIFunc::apply_theme);
    connect(ui.choice_script, &QComboBox::currentTextChanged, this, [this] { settings_.save(); });
    connect(ui.choice_script, &QComboBox::currentTextChanged, &tray_, &Tray::update);

    const HotkeySettings hotkeys = read_hotkey_settings(*settings_.config(), recorder::key_combination_trigger);
    ui.hotkey_stop->setText(hotkeys.stop);
    ui.hotkey_start->setText(hotkeys.start);
    ui.hotkey_record->setText(hotkeys.record);
    for (const QString& warning : hotkeys.warnings) {
        spdlog::warn("{}", warning.toStdString());
        ui.textlog->append(warning);
    }
    recording_.set_window_relative(run_.playback().desktop && settings_.window_relative());

    apply_theme();

    connect(ui.textlog, &QTextEdit::textChanged, this, [this] { ui.textlog->moveCursor(QTextCursor::End); });
    // Nothing is ever undone in a read-only log; an undo history would keep
    // every line ever shown.
    ui.textlog->setUndoRedoEnabled(false);

    player_ = new QSoundEffect(this);
    ui.volumeSlider->setValue(50);
    connect(ui.volumeSlider, &QSlider::valueChanged, this, [this](int value) { player_->setVolume(value / 100.0); });
    player_->setVolume(0.5);

    setup_menus();
    // The tray icon comes once the window is up: finding the tray and making
    // the icon costs start-up time the window need not wait for.
    QTimer::singleShot(0, &tray_, &Tray::setup);

    connect(ui.btrun, &QPushButton::clicked, &run_, &RunController::launch_or_pause);
    connect(ui.btrecord, &QPushButton::clicked, &recording_, &Recording::on_record_clicked);
    connect(ui.btpauserecord, &QPushButton::clicked, &recording_, &Recording::pause_or_resume);
    connect(ui.bt_open_script_files, &QPushButton::clicked, this, &UIFunc::manage_script_files);

    for (QWidget* widget : {static_cast<QWidget*>(ui.choice_language), static_cast<QWidget*>(ui.choice_script),
                            static_cast<QWidget*>(ui.btrun), static_cast<QWidget*>(ui.btrecord),
                            static_cast<QWidget*>(ui.btpauserecord), static_cast<QWidget*>(ui.bt_open_script_files)}) {
        widget->installEventFilter(this);
    }

    for (QPushButton* button : {ui.hotkey_stop, ui.hotkey_start, ui.hotkey_record}) {
        connect(button, &QPushButton::clicked, this, [this, button] { hotkeys_.on_hotkey_clicked(button); });
    }

    if (!scripts_folder_problem().isEmpty()) {
        warn_not_persistent(scripts_folder_problem(), "recordings");
    }

    scripts_watcher_ = new QFileSystemWatcher(this);
    scripts_watcher_->addPath(scripts_folder());
    relist_timer_.setSingleShot(true);
    relist_timer_.setInterval(relist_delay_ms);
    connect(scripts_watcher_, &QFileSystemWatcher::directoryChanged, &relist_timer_, qOverload<>(&QTimer::start));
    connect(&relist_timer_, &QTimer::timeout, this, &UIFunc::follow_scripts_folder);

    std::ostringstream thread;
    thread << QThread::currentThreadId();
    spdlog::debug("Initialize at thread {}", thread.str());

    // A display without the RECORD extension still gets a window; only
    // recording and the hotkeys are lost, and the log view says why.
    try {
        record_front_->setuphook();
    } catch (const std::exception& error) {
        log_current_exception("setuphook");
        ui.textlog->append(QCoreApplication::translate("UIView", "Recording is not possible: %1")
                               .arg(QString::fromStdString(error.what())));
    }
    hotkeys_.keep_hotkeys();
    record_front_->set_callback(this, [this](const ScriptEvent& event) { on_record_event(event); });
    record_front_->set_cursor_pose_change(this, [this](double x, double y) { show_cursor_pos(QPointF(x, y)); });
    record_front_->set_interval(ui.mouse_move_interval_ms->value());
}

UIFunc::~UIFunc() {
    run_.stop_for_close();
}

void UIFunc::terminate() {
    if (state_.playing()) {
        run_.stop_run();
    } else if (state_.recording()) {
        recording_.start_or_finish();
    }
}

void UIFunc::manage_script_files() {
    if (scripts.isEmpty()) {
        QMessageBox::information(this, QCoreApplication::translate("UIView", "No script to manage"),
                                 QCoreApplication::translate("UIView", "There is no script in %1 yet: record one, or "
                                                                       "put a .json5 or .txt file there.")
                                     .arg(QDir::toNativeSeparators(scripts_folder())));
        return;
    }
    scripts_map["current_index"] = ui.choice_script->currentIndex();
    FileDialog dialog(scripts, scripts_map, scripts_folder(), this);
    dialog.relist = [this] { follow_scripts_folder(); };
    for (QPushButton* button :
         {ui.bt_open_script_files, ui.btrecord, ui.btrun, ui.hotkey_start, ui.hotkey_stop, ui.hotkey_record}) {
        button->setEnabled(false);
    }
    dialog.show();
    ui.bt_open_script_files->setEnabled(true);
    // Hotkeys work while the dialog is open: follow the state they left.
    update_state(state_.get());
    ui.choice_script->clear();
    ui.choice_script->addItems(scripts);
    ui.choice_script->setCurrentIndex(scripts_map.value("current_index", 0));
}

void UIFunc::warn_not_persistent(const QString& reason, const char* what) {
    if (persistence_warned_) {
        return;
    }
    recording_.flush_view();
    persistence_warned_ = true;
    const QString message = reason + "; " + what + " will not be kept";
    spdlog::warn("{}", message.toStdString());
    ui.textlog->append(message);
}

void UIFunc::update_state(State new_state) {
    state_.set(new_state);
    emit updateStateSignal(new_state);
    const bool idle = state_.idle();
    const bool recording = state_.recording();
    const bool playing = state_.playing();
    for (QPushButton* button : {ui.hotkey_start, ui.hotkey_stop, ui.hotkey_record}) {
        button->setEnabled(idle);
    }
    // While a run plays, Launch pauses and resumes it and Record stops it.
    ui.btrun->setEnabled(idle || playing);
    ui.btrecord->setEnabled(idle || recording || playing);
    ui.btpauserecord->setEnabled(recording);
    label_command_buttons();
    ui.actionStop->setEnabled(playing);
    if (!status_source_.isEmpty()) {
        show_status();
    }
    tray_.update();
    ui.actionDeleteScript->setEnabled(idle);
    // The button that waits for a key stays clickable: a second click cancels.
    if (new_state == SETTING_HOT_KEYS && hotkeys_.waiting_button() != nullptr) {
        hotkeys_.waiting_button()->setEnabled(true);
    }
}

void UIFunc::label_command_buttons() {
    const auto tr = [](const char* text) { return QCoreApplication::translate("UIView", text); };
    const State state = state_.get();
    ui.btrun->setText(tr(state == RUNNING ? "Pause" : state == PAUSE_RUNNING ? "Resume" : "Launch"));
    ui.btrecord->setText(tr(state_.playing() ? "Stop" : state_.recording() ? "Finish" : "Record"));
}

void UIFunc::name_controls() {
    // Each control is named by the label beside it; the hotkey buttons show a
    // key name, which alone says nothing of what the key does.
    const std::pair<QWidget*, QLabel*> labelled[] = {
        {ui.choice_language, ui.label_language}, {ui.choice_script, ui.label_script},
        {ui.stimes, ui.label_run_times},         {ui.mouse_move_interval_ms, ui.label_execute_interval},
        {ui.choice_theme, ui.label_theme},       {ui.volumeSlider, ui.label_volume}};
    for (const auto& [widget, label] : labelled) {
        widget->setAccessibleName(label->text());
        label->setBuddy(widget);
    }
    for (QPushButton* button : {ui.hotkey_start, ui.hotkey_record, ui.hotkey_stop}) {
        button->setAccessibleName(QCoreApplication::translate("UIView", "%1 hotkey").arg(hotkeys_.role_name(button)));
    }
    ui.bt_open_script_files->setAccessibleName(QCoreApplication::translate("UIView", "Manage the script file"));
    ui.textlog->setAccessibleName(QCoreApplication::translate("UIView", "Log"));
    ui.tnumrd->setAccessibleName(QCoreApplication::translate("UIView", "Status"));
}

void UIFunc::on_record_event(ScriptEvent event) {
    if (hotkeys_.front(event)) {
        return;
    }
    recording_.record_step(event);
}

void UIFunc::trim_log_view() {
    // A long recording or run keeps every event in its buffer or script, but the
    // log view only its newest lines, so it neither grows without end nor slows.
    // Lines go in chunks: removing the first line at every append would lay the
    // whole view out again each time.
    QTextDocument* document = ui.textlog->document();
    if (document->blockCount() <= 2 * log_view_lines) {
        return;
    }
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, document->blockCount() - log_view_lines);
    cursor.removeSelectedText();
    ui.textlog->moveCursor(QTextCursor::End);
}

bool UIFunc::eventFilter(QObject* watched, QEvent* event) {
    // While idle the window works with the keyboard alone. Otherwise keys are
    // input being recorded or played, and must not click or choose here.
    const bool filtered = state_.get() != IDLE &&
                          (watched == ui.choice_language || watched == ui.choice_script || watched == ui.btrun ||
                           watched == ui.btrecord || watched == ui.btpauserecord || watched == ui.bt_open_script_files);
    if (filtered && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        // Tab still moves the focus on: the window is never a keyboard trap.
        const int key = static_cast<QKeyEvent*>(event)->key();
        return key != Qt::Key_Tab && key != Qt::Key_Backtab;
    }
    return QMainWindow::eventFilter(watched, event);
}

void UIFunc::setup_menus() {
    // One speed at a time, as the player_'s --speed: every delay divided by it.
    auto* speeds = new QActionGroup(this);
    for (QAction* action :
         {ui.actionSpeed025, ui.actionSpeed05, ui.actionSpeed1, ui.actionSpeed2, ui.actionSpeed4, ui.actionSpeed10}) {
        speeds->addAction(action);
    }
    connect(ui.actionStop, &QAction::triggered, &run_, &RunController::stop_run);
    connect(ui.actionOpenScriptsFolder, &QAction::triggered, this, [this] {
        const QString folder = QDir::toNativeSeparators(scripts_folder());
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(scripts_folder()))) {
            spdlog::warn("Cannot open the scripts folder '{}': no program to open folders", folder.toStdString());
            QMessageBox::warning(this, QCoreApplication::translate("UIView", "Cannot open the scripts folder"),
                                 QCoreApplication::translate("UIView", "No program to open folders was found. The "
                                                                       "scripts are in %1")
                                     .arg(folder));
        }
    });
    connect(ui.actionDeleteScript, &QAction::triggered, this, &UIFunc::delete_selected_script);
    connect(ui.actionCaptureAnchor, &QAction::triggered, this,
            [this] { capture_anchor_from_window(this, run_.playback().desktop.get(), scripts_folder(), ui.textlog); });
    connect(ui.actionAbout, &QAction::triggered, this, [this] {
        QMessageBox::about(this, QCoreApplication::translate("UIView", "About Reprisa"),
                           QCoreApplication::translate("UIView", "Reprisa %1\nRecords keyboard and mouse input into "
                                                                 "scripts and plays them back.")
                               .arg(REPRISA_VERSION));
    });
}

void UIFunc::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && tray_.takes_window()) {
        // Hidden once the minimising has finished.
        QTimer::singleShot(0, this, &QWidget::hide);
    }
}

double UIFunc::play_speed() const {
    const std::pair<QAction*, double> speeds[] = {{ui.actionSpeed025, 0.25}, {ui.actionSpeed05, 0.5},
                                                  {ui.actionSpeed1, 1},      {ui.actionSpeed2, 2},
                                                  {ui.actionSpeed4, 4},      {ui.actionSpeed10, 10}};
    for (const auto& [action, speed] : speeds) {
        if (action->isChecked()) {
            return speed;
        }
    }
    return 1;
}

void UIFunc::delete_selected_script() {
    const QString name = ui.choice_script->currentText();
    if (state_.get() != IDLE || name.isEmpty()) {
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
        ui.textlog->append(QCoreApplication::translate("UIView", "Cannot delete '%1': %2")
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
    ui.statusbar->showMessage(tr("step %1 of %2, pass %3 of %4, %5 s of %6 s")
                                  .arg(QString::number(step), QString::number(steps), QString::number(pass), count,
                                       seconds(elapsed_ms), seconds(total_ms)));
}

void UIFunc::closeEvent(QCloseEvent* event) {
    if (!tray_.quitting() && tray_.takes_window()) {
        hide();
        event->ignore();
        return;
    }
    tray_.clear_quitting();
    if (!recording_.ask_before_losing()) {
        event->ignore();
        return;
    }
    settings_.save_at_close();
    record_front_->dispose();
    if (state_.get() == PAUSE_RUNNING) {
        update_state(RUNNING);
    } else if (state_.get() == PAUSE_RECORDING) {
        update_state(RECORDING);
    }
    run_.stop_for_close();
    event->accept();
}

void UIFunc::show_cursor_pos(const QPointF& pos) {
    ui.label_cursor_pos->setText(
        QCoreApplication::translate("UIView", "Cursor pos: (%1, %2)").arg(shortest(pos.x()), shortest(pos.y())));
}

void UIFunc::apply_language() {
    const QString language = ui.choice_language->currentText();
    if (language == chinese || language == english) {
        // A missing file leaves the translator empty: the source texts show.
        (void)trans_->load(get_assets_path({"i18n", language == chinese ? "zh-cn" : "en"}));
        app_->installTranslator(trans_);
        ui.retranslateUi(this);
        if (language_restored_) {
            settings_.save_language(language == chinese ? "zh-cn" : "en");
        }
    }
    ui.retranslateUi(this);
    // The form's texts are its idle ones; what the state shows is put back in
    // the new language.
    label_command_buttons();
    name_controls();
    set_pause_label(pause_label_source_);
    tray_.retranslate();
    if (!status_source_.isEmpty()) {
        set_status(status_source_);
    }
}

void UIFunc::set_pause_label(const char* source) {
    pause_label_source_ = source;
    ui.btpauserecord->setText(QCoreApplication::translate("UIView", source));
}

void UIFunc::set_status(const QString& source) {
    status_source_ = source;
    show_status();
}

void UIFunc::show_status() {
    QString shown = translated_status(status_source_);
    // While a run plays the line says how fast: delays are divided by the speed.
    if (state_.playing() && run_.runner() != nullptr) {
        shown =
            QCoreApplication::translate("UIView", "%1 (speed %2x)").arg(shown, QString::number(run_.runner()->speed));
    }
    ui.tnumrd->setText(shown);
    tray_.update();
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

void UIFunc::apply_theme() {
    const QString theme = ui.choice_theme->currentText();
    apply_stylesheet(app_, theme == "Default" ? QStringLiteral("default") : theme);
    settings_.save_theme(theme);
}

void UIFunc::play_sound(const QString& filename) {
    player_->setSource(QUrl::fromLocalFile(get_assets_path({"sounds", filename})));
    player_->play();
}

QString UIFunc::get_script_path() {
    const int index = ui.choice_script->currentIndex();
    if (index < 0 || index >= scripts.size()) {
        return {};
    }
    const QString path = QDir(scripts_folder()).filePath(scripts[index]);
    spdlog::info("Script path: {0}", path.toStdString());
    return path;
}

void UIFunc::follow_scripts_folder() {
    // A folder removed and made again is watched again.
    if (scripts_watcher_->directories().isEmpty()) {
        scripts_watcher_->addPath(scripts_folder());
    }
    const QString selected = ui.choice_script->currentText();
    if (!refresh_script_list()) {
        return;
    }
    {
        const QSignalBlocker quiet(ui.choice_script);
        ui.choice_script->clear();
        ui.choice_script->addItems(scripts);
        ui.choice_script->setCurrentIndex(std::max(0, static_cast<int>(scripts.indexOf(selected))));
    }
    // Only a selection that had to move is a change to keep.
    if (ui.choice_script->currentText() != selected) {
        settings_.save();
    }
}

void UIFunc::forget_script(const QString& name, const QString& select) {
    scripts.removeAll(name);
    scripts_map.remove(name);
    update_script_map();
    ui.choice_script->clear();
    ui.choice_script->addItems(scripts);
    const int index = scripts.indexOf(select);
    ui.choice_script->setCurrentIndex(index >= 0 ? index : 0);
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
    ui.choice_script->clear();
    ui.choice_script->addItems(scripts);
    ui.choice_script->setCurrentIndex(index);
    return get_script_path();
}

} // namespace reprisa

// The meta-object code is compiled here, not in a unit of its own that would
// read the same headers again.
#include "moc_UIFunc.cpp"
