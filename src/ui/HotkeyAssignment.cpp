#include "ui/HotkeyAssignment.h"

#include "Recorder/Recorder.h"
#include "Recorder/globals.h"
#include "Util/Log.h"
#include "ui/Recording.h"
#include "ui/RunController.h"
#include "ui/UIFunc.h"
#include "ui/WindowSettings.h"

#include <QCoreApplication>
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

// The hotkey names of the mouse buttons that can be hotkeys, by their press; null for others.
const char* mouse_hotkey_name(std::optional<ActionType> type) {
    if (!type || action_info(*type).press != ActionPress::down) {
        return nullptr;
    }
    switch (action_info(*type).button) {
    case ActionButton::x1:
        return "xbutton1";
    case ActionButton::x2:
        return "xbutton2";
    case ActionButton::middle:
        return "middle";
    case ActionButton::none:
    case ActionButton::left:
    case ActionButton::right:
        return nullptr;
    }
    return nullptr;
}

} // namespace

HotkeyAssignment::HotkeyAssignment(UIFunc& window) : window_(window) {}

bool HotkeyAssignment::front(const ScriptEvent& event) {
    if (event.kind == EventKind::mouse) {
        const char* name = mouse_hotkey_name(event.act);
        return name != nullptr && check_hotkeys(QString::fromLatin1(name));
    }
    if (!event.action.is_array() || event.action.size() < 2 || !event.action[1].is_string()) {
        return false;
    }
    const QString name = QString::fromStdString(event.action[1].get_ref<const std::string&>()).toLower();
    if (event.act == ActionType::key_down) {
        if (is_modifier(name) && keys_pool_.size() < 3 && !keys_pool_.contains(name)) {
            keys_pool_.append(name);
        }
        // The last key of a combination is kept from the focused application
        // as well, so it is no part of a recording either; nor its release.
        if (check_hotkeys(name) && !swallowed_keys_.contains(name)) {
            swallowed_keys_.append(name);
        }
    } else if (event.act == ActionType::key_up) {
        if (is_modifier(name) && keys_pool_.contains(name)) {
            keys_pool_.removeAll(name);
            check_hotkeys(name);
        }
        if (swallowed_keys_.removeAll(name) > 0) {
            return true;
        }
    }
    if (swallowed_keys_.contains(name)) {
        return true;
    }
    // The single key against the hotkey texts: a one-key hotkey is swallowed
    // both ways, even where it acts on nothing; a combination's modifiers
    // reach the recording.
    return !name.isEmpty() && (name == window_.ui.hotkey_start->text() || name == window_.ui.hotkey_record->text() ||
                               name == window_.ui.hotkey_stop->text());
}

bool HotkeyAssignment::check_hotkeys(const QString& name) {
    if (is_modifier(name)) {
        if (window_.state() == SETTING_HOT_KEYS && hotkey_set_btn_ != nullptr) {
            hotkey_set_btn_->setText(keys_pool_.isEmpty() ? prompt() : keys_pool_.join("+"));
        }
        return false;
    }
    const QString combination = keys_pool_.isEmpty() ? name : keys_pool_.join("+") + "+" + name;

    if (window_.state() == SETTING_HOT_KEYS) {
        if (hotkey_set_btn_ == nullptr) {
            window_.update_state(IDLE);
            return false;
        }
        // Escape only cancels: it never becomes a global hotkey.
        if (name == "esc" || name == "escape") {
            end_setting();
            return false;
        }
        for (QPushButton* button : {window_.ui.hotkey_start, window_.ui.hotkey_record, window_.ui.hotkey_stop}) {
            if (button != hotkey_set_btn_ && !button->text().isEmpty() && button->text() == combination) {
                // Taken by another role: refused, and this role keeps its key.
                keys_pool_.clear();
                const QString message = QCoreApplication::translate("UIView", "%1 is already the hotkey of %2")
                                            .arg(combination, role_name(button));
                end_setting();
                spdlog::warn("{}", message.toStdString());
                window_.set_status(message);
                window_.ui.textlog->append(message);
                return false;
            }
        }
        hotkey_set_btn_->setText(combination);
        window_.update_state(IDLE);
        window_.settings().save();
        keep_hotkeys();
        return false;
    }

    const auto is = [&](QPushButton* button) { return !button->text().isEmpty() && button->text() == combination; };
    const std::string shown = combination.toStdString();
    if (is(window_.ui.hotkey_start)) {
        if (window_.state() == IDLE) {
            spdlog::debug("{} host start", shown);
            window_.run().launch();
        } else if (window_.state() == RUNNING) {
            window_.run().pause_run();
            spdlog::debug("{} host pause", shown);
        } else if (window_.state() == PAUSE_RUNNING) {
            window_.run().resume_run();
            spdlog::debug("{} host resume", shown);
        }
    } else if (is(window_.ui.hotkey_stop)) {
        if (window_.state() == RUNNING || window_.state() == PAUSE_RUNNING) {
            window_.run().stop_run();
            spdlog::debug("{} host stop", shown);
        } else if (window_.state() == RECORDING || window_.state() == PAUSE_RECORDING) {
            window_.recording().start_or_finish();
            spdlog::info("Record stop");
            spdlog::debug("{} host stop record", shown);
        }
    } else if (is(window_.ui.hotkey_record)) {
        if (window_.state() == RECORDING) {
            window_.recording().pause_or_resume();
            spdlog::debug("{} host pause record", shown);
        } else if (window_.state() == PAUSE_RECORDING) {
            window_.recording().pause_or_resume();
            spdlog::debug("{} host resume record", shown);
        } else if (window_.state() == IDLE) {
            window_.recording().start_or_finish();
            spdlog::debug("{} host start record", shown);
        }
    }
    return is(window_.ui.hotkey_start) || is(window_.ui.hotkey_stop) || is(window_.ui.hotkey_record);
}

void HotkeyAssignment::on_hotkey_clicked(QPushButton* button) {
    if (window_.state() == SETTING_HOT_KEYS) {
        // A second click on the waiting button cancels.
        if (button == hotkey_set_btn_) {
            end_setting();
        }
        return;
    }
    hotkey_set_btn_ = button;
    hotkey_old_text_ = button->text();
    window_.update_state(SETTING_HOT_KEYS);
    button->setText(keys_pool_.isEmpty() ? prompt() : keys_pool_.join("+"));
}

void HotkeyAssignment::end_setting() {
    if (hotkey_set_btn_ != nullptr) {
        hotkey_set_btn_->setText(hotkey_old_text_);
    }
    window_.update_state(IDLE);
    keep_hotkeys();
}

void HotkeyAssignment::keep_hotkeys() {
    const QStringList texts{hotkey_text(window_.ui.hotkey_start), hotkey_text(window_.ui.hotkey_record),
                            hotkey_text(window_.ui.hotkey_stop)};
    if (texts == kept_hotkeys_) {
        return;
    }
    kept_hotkeys_ = texts;
    std::vector<std::string> names;
    for (const QString& text : texts) {
        if (!text.isEmpty()) {
            names.push_back(text.toStdString());
        }
    }
    window_.record_front().keep_hotkeys(names);
}

QString HotkeyAssignment::prompt() {
    return QCoreApplication::translate("UIView", "press a key (Esc cancels)");
}

QString HotkeyAssignment::role_name(const QPushButton* button) const {
    const QLabel* label = button == window_.ui.hotkey_start    ? window_.ui.label_start_key
                          : button == window_.ui.hotkey_record ? window_.ui.label_record
                                                               : window_.ui.label_stop;
    return label->text();
}

QString HotkeyAssignment::hotkey_text(const QPushButton* button) const {
    return window_.state() == SETTING_HOT_KEYS && button == hotkey_set_btn_ ? hotkey_old_text_ : button->text();
}

} // namespace reprisa
