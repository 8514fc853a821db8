// The window's hotkeys, its Launch handler and the file manager button.
#include "ui/UIFunc.h"

#include "Recorder/Recorder.h"
#include "Recorder/globals.h"
#include "Util/Log.h"
#include "Util/Paths.h"
#include "runner/RunScriptClass.h"
#include "ui/UIFileDialogFunc.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace reprisa {
namespace {

bool is_modifier(const QString& name) {
    const std::string text = name.toStdString();
    return std::find(recorder::key_combination_trigger.begin(), recorder::key_combination_trigger.end(), text) !=
           recorder::key_combination_trigger.end();
}

// The hotkey names of the mouse buttons that can be hotkeys; null for others.
const char* mouse_hotkey_name(const Json& action_type) {
    if (!action_type.is_string()) {
        return nullptr;
    }
    const auto& type = action_type.get_ref<const std::string&>();
    if (type == "mouse x1 down") {
        return "xbutton1";
    }
    if (type == "mouse x2 down") {
        return "xbutton2";
    }
    if (type == "mouse middle down") {
        return "middle";
    }
    return nullptr;
}

// How long a launch waits for the previous run to finish its last object.
constexpr int kPreviousRunGraceMs = 3000;

} // namespace

bool UIFunc::hotkey_front(const ScriptEvent& event) {
    if (event.event_type == "EM") {
        const char* name = mouse_hotkey_name(event.action_type);
        return name != nullptr && check_hotkeys(QString::fromLatin1(name));
    }
    if (!event.action.is_array() || event.action.size() < 2 || !event.action[1].is_string()) {
        return false;
    }
    const QString name = QString::fromStdString(event.action[1].get_ref<const std::string&>()).toLower();
    if (event.action_type == "key down") {
        if (is_modifier(name) && keys_pool.size() < 3 && !keys_pool.contains(name)) {
            keys_pool.append(name);
        }
        // The last key of a combination is kept from the focused application
        // as well, so it is no part of a recording either; nor its release.
        if (check_hotkeys(name) && !swallowed_keys.contains(name)) {
            swallowed_keys.append(name);
        }
    } else if (event.action_type == "key up") {
        if (is_modifier(name) && keys_pool.contains(name)) {
            keys_pool.removeAll(name);
            check_hotkeys(name);
        }
        if (swallowed_keys.removeAll(name) > 0) {
            return true;
        }
    }
    if (swallowed_keys.contains(name)) {
        return true;
    }
    // The single key against the hotkey texts: a one-key hotkey is swallowed
    // both ways, even where it acts on nothing; a combination's modifiers
    // reach the recording.
    return !name.isEmpty() &&
           (name == hotkey_start->text() || name == hotkey_record->text() || name == hotkey_stop->text());
}

bool UIFunc::check_hotkeys(const QString& name) {
    if (is_modifier(name)) {
        if (state == SETTING_HOT_KEYS && hotkey_set_btn != nullptr) {
            hotkey_set_btn->setText(keys_pool.isEmpty() ? hotkey_prompt() : keys_pool.join("+"));
        }
        return false;
    }
    const QString combination = keys_pool.isEmpty() ? name : keys_pool.join("+") + "+" + name;

    if (state == SETTING_HOT_KEYS) {
        if (hotkey_set_btn == nullptr) {
            update_state(IDLE);
            return false;
        }
        // Escape only cancels: it never becomes a global hotkey.
        if (name == "esc" || name == "escape") {
            end_hotkey_setting();
            return false;
        }
        for (QPushButton* button : {hotkey_start, hotkey_record, hotkey_stop}) {
            if (button != hotkey_set_btn && !button->text().isEmpty() && button->text() == combination) {
                // Taken by another role: refused, and this role keeps its key.
                keys_pool.clear();
                const QString message = QCoreApplication::translate("UIView", "%1 is already the hotkey of %2")
                                            .arg(combination, role_name(button));
                end_hotkey_setting();
                spdlog::warn("{}", message.toStdString());
                set_status(message);
                textlog->append(message);
                return false;
            }
        }
        hotkey_set_btn->setText(combination);
        update_state(IDLE);
        onconfigchange();
        keep_hotkeys();
        return false;
    }

    const auto is = [&](QPushButton* button) { return !button->text().isEmpty() && button->text() == combination; };
    const std::string shown = combination.toStdString();
    if (is(hotkey_start)) {
        if (state == IDLE) {
            spdlog::debug("{} host start", shown);
            OnBtrunButton();
        } else if (state == RUNNING) {
            pause_run();
            spdlog::debug("{} host pause", shown);
        } else if (state == PAUSE_RUNNING) {
            resume_run();
            spdlog::debug("{} host resume", shown);
        }
    } else if (is(hotkey_stop)) {
        if (state == RUNNING || state == PAUSE_RUNNING) {
            stop_run();
            spdlog::debug("{} host stop", shown);
        } else if (state == RECORDING || state == PAUSE_RECORDING) {
            recordMethod();
            spdlog::info("Record stop");
            spdlog::debug("{} host stop record", shown);
        }
    } else if (is(hotkey_record)) {
        if (state == RECORDING) {
            pauseRecordMethod();
            spdlog::debug("{} host pause record", shown);
        } else if (state == PAUSE_RECORDING) {
            pauseRecordMethod();
            spdlog::debug("{} host resume record", shown);
        } else if (state == IDLE) {
            recordMethod();
            spdlog::debug("{} host start record", shown);
        }
    }
    return is(hotkey_start) || is(hotkey_stop) || is(hotkey_record);
}

void UIFunc::pause_run() {
    if (state != RUNNING || runthread == nullptr) {
        return;
    }
    spdlog::info("Script pause");
    runthread->set_pause();
    update_state(PAUSE_RUNNING);
    resume_status = status_source;
    set_status(paused_status(resume_status));
}

void UIFunc::resume_run() {
    if (state != PAUSE_RUNNING || runthread == nullptr) {
        return;
    }
    spdlog::info("Script resume");
    runthread->resume();
    update_state(RUNNING);
    set_status(resume_status);
}

void UIFunc::stop_run() {
    if (state != RUNNING && state != PAUSE_RUNNING) {
        return;
    }
    spdlog::info("Script stop");
    set_status(RunScriptClass::kStoppedText);
    // Idle reaches the runner before the wake-up, so the woken runner sees it
    // at its next object.
    update_state(IDLE);
    if (runthread != nullptr) {
        runthread->resume();
    }
}

QString UIFunc::paused_status(const QString& running) {
    return "[paused] " + running;
}

void UIFunc::OnHotkeyButton(QPushButton* button) {
    if (state == SETTING_HOT_KEYS) {
        // A second click on the waiting button cancels.
        if (button == hotkey_set_btn) {
            end_hotkey_setting();
        }
        return;
    }
    hotkey_set_btn = button;
    hotkey_old_text = button->text();
    update_state(SETTING_HOT_KEYS);
    button->setText(keys_pool.isEmpty() ? hotkey_prompt() : keys_pool.join("+"));
}

void UIFunc::end_hotkey_setting() {
    if (hotkey_set_btn != nullptr) {
        hotkey_set_btn->setText(hotkey_old_text);
    }
    update_state(IDLE);
    keep_hotkeys();
}

void UIFunc::keep_hotkeys() {
    const QStringList texts{hotkey_text(hotkey_start), hotkey_text(hotkey_record), hotkey_text(hotkey_stop)};
    if (texts == kept_hotkeys) {
        return;
    }
    kept_hotkeys = texts;
    std::vector<std::string> names;
    for (const QString& text : texts) {
        if (!text.isEmpty()) {
            names.push_back(text.toStdString());
        }
    }
    record_front->keep_hotkeys(names);
}

QString UIFunc::hotkey_prompt() {
    return QCoreApplication::translate("UIView", "press a key (Esc cancels)");
}

QString UIFunc::role_name(const QPushButton* button) const {
    const QLabel* label = button == hotkey_start    ? label_start_key
                          : button == hotkey_record ? label_record
                                                    : label_stop;
    return label->text();
}

QString UIFunc::hotkey_text(const QPushButton* button) const {
    return state == SETTING_HOT_KEYS && button == hotkey_set_btn ? hotkey_old_text : button->text();
}

void UIFunc::OnBtrunButton() {
    spdlog::info("Script start");
    textlog->clear();
    // The previous runner stops following the window first: a stopped run that
    // is still finishing its last object must not see RUNNING again.
    disconnect(this, &UIFunc::updateStateSignal, nullptr, nullptr);
    update_state(RUNNING);
    if (runthread != nullptr) {
        RunScriptClass* previous = runthread;
        previous->disconnect(this);
        // A stopped run may still be finishing its last object; two runs must
        // never drive the synthesiser at once.
        if (!previous->wait(QDeadlineTimer(kPreviousRunGraceMs))) {
            spdlog::warn("The previous run has not ended yet; not starting another");
            set_status("the previous run is still ending, please try again");
            previous->update_state(IDLE);
            previous->resume();
            connect(previous, &QThread::finished, this, [this] { handle_runscript_status(true); });
            return;
        }
        runthread = nullptr;
        delete previous;
    }

    auto* runner = new RunScriptClass(get_script_path(), stimes->value());
    runner->playback = playback;
    runner->speed = play_speed();
    // A run that ended after a newer launch reaches the window no more: its
    // queued signals are dropped here, so it never flips a newer run to IDLE.
    const QPointer<RunScriptClass> self(runner);
    const auto current = [this, self] { return self != nullptr && self == runthread; };
    connect(runner, &RunScriptClass::logSignal, this, [this, current](const QString& text) {
        if (current()) {
            textlog->append(translated_log(text));
        }
    });
    connect(runner, &RunScriptClass::tnumrdSignal, this, [this, current](const QString& text) {
        if (!current()) {
            return;
        }
        // A pass that begins just as the pause is asked for still reports;
        // the status line keeps saying paused until the run resumes.
        if (state == PAUSE_RUNNING) {
            resume_status = text;
            set_status(paused_status(text));
        } else {
            set_status(text);
        }
    });
    // btnSignal is left unconnected: Launch and Record follow the state, and
    // while the run plays they pause and stop it.
    connect(this, &UIFunc::updateStateSignal, runner, &RunScriptClass::update_state, Qt::DirectConnection);
    connect(runner, &RunScriptClass::statusSignal, this, [this, current](bool succeed) {
        if (current()) {
            handle_runscript_status(succeed);
        }
    });
    connect(runner, &RunScriptClass::progressSignal, this,
            [this, current](int step, int steps, qint64 pass, int passes, qint64 elapsed, qint64 total) {
                if (current()) {
                    show_progress(step, steps, pass, passes, elapsed, total);
                }
            });
    connect(runner, &RunScriptClass::playtuneSignal, this, [this, current](const QString& filename) {
        if (current()) {
            playtune(filename);
        }
    });
    runthread = runner;
    runner->start();
}

void UIFunc::OnBtOpenScriptFilesButton() {
    if (scripts.isEmpty()) {
        QMessageBox::information(this, QCoreApplication::translate("UIView", "No script to manage"),
                                 QCoreApplication::translate("UIView", "There is no script in %1 yet: record one, or "
                                                                       "put a .json5 or .txt file there.")
                                     .arg(QDir::toNativeSeparators(scripts_folder())));
        return;
    }
    scripts_map["current_index"] = choice_script->currentIndex();
    FileDialog dialog(scripts, scripts_map, scripts_folder(), this);
    dialog.relist = [this] { follow_scripts_folder(); };
    for (QPushButton* button : {bt_open_script_files, btrecord, btrun, hotkey_start, hotkey_stop, hotkey_record}) {
        button->setEnabled(false);
    }
    dialog.show();
    bt_open_script_files->setEnabled(true);
    // Hotkeys work while the dialog is open: follow the state they left.
    update_state(state);
    choice_script->clear();
    choice_script->addItems(scripts);
    choice_script->setCurrentIndex(scripts_map.value("current_index", 0));
}

void UIFunc::stop_runner_for_close() {
    if (runthread == nullptr) {
        return;
    }
    // The runner uses the synthesiser and the plugins, which go away with the
    // process: bring it to its end first.
    runthread->update_state(IDLE);
    runthread->resume();
    runthread->wait();
    delete runthread;
    runthread = nullptr;
}

} // namespace reprisa
