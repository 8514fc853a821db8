#include "ui/WindowSettings.h"

#include "Util/Log.h"
#include "Util/Paths.h"
#include "ui/HotkeyAssignment.h"
#include "ui/UIFunc.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

namespace reprisa {
namespace {

int setting_as_integer(const QSettings& config, const QString& key, int fallback) {
    bool ok = false;
    const int value = config.value(key).toString().trimmed().toInt(&ok);
    return ok ? value : fallback;
}

} // namespace

WindowSettings::WindowSettings(UIFunc& window) : window_(window) {}

void WindowSettings::load() {
    const QString path = to_abs_path({"config.ini"});
    if (!QFileInfo::exists(path)) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Text)) {
            file.write("[Config]\nStartHotKey=f6\nStopHotKey=f9\nRecordHotKey=f10\nLoopTimes=1\nPrecision=200\n"
                       "Language=zh-cn\nTheme=Default\n");
            if (!file.flush()) {
                problem_ = "Cannot write '" + QDir::toNativeSeparators(path) + "': " + file.errorString();
            }
        } else {
            problem_ = "Cannot create '" + QDir::toNativeSeparators(path) + "': " + file.errorString();
        }
    } else if (!QFileInfo(path).isWritable()) {
        problem_ = "Cannot write '" + QDir::toNativeSeparators(path) + "': the file is read-only";
    }
    config_ = new QSettings(path, QSettings::IniFormat, &window_);
}

void WindowSettings::apply_log_folder_limit() {
    // The log folder's limit may also be a setting; the environment's wins.
    if (config_->contains("Config/LogFolderLimit") && qEnvironmentVariableIsEmpty("REPRISA_LOG_FOLDER_LIMIT")) {
        const QString limit = config_->value("Config/LogFolderLimit").toString();
        if (const auto bytes = parse_byte_size(limit.toStdString())) {
            limit_log_folder(*bytes);
        } else {
            spdlog::warn("config.ini: LogFolderLimit '{}' is no size; the log folder keeps at most 1G",
                         limit.toStdString());
        }
    }
}

void WindowSettings::restore() {
    Ui_UIView& ui = window_.ui;
    // A count the spin box cannot hold loads as 1: clamped, -7 would become 0,
    // which plays until stopped.
    const int loops = setting_as_integer(*config_, "Config/LoopTimes", 1);
    ui.stimes->setValue(loops >= ui.stimes->minimum() && loops <= ui.stimes->maximum() ? loops : 1);
    ui.mouse_move_interval_ms->setValue(setting_as_integer(*config_, "Config/Precision", 200));
    const int theme = ui.choice_theme->findText(config_->value("Config/Theme", "Default").toString());
    if (theme >= 0) {
        ui.choice_theme->setCurrentIndex(theme);
    }
    if (config_->contains("Config/Script")) {
        const int script = scripts.indexOf(config_->value("Config/Script").toString());
        if (script >= 0) {
            ui.choice_script->setCurrentIndex(script);
        }
    }
}

void WindowSettings::restore_position() {
    const QStringList xy = config_->value("Config/Position").toString().split(',');
    bool x_ok = false;
    bool y_ok = false;
    const QPoint position(xy.value(0).toInt(&x_ok), xy.value(1).toInt(&y_ok));
    // Only onto a screen that is still there: a monitor may have gone.
    if (xy.size() == 2 && x_ok && y_ok && QGuiApplication::screenAt(position) != nullptr) {
        window_.move(position);
    }
}

void WindowSettings::save() {
    const Ui_UIView& ui = window_.ui;
    const HotkeyAssignment& hotkeys = window_.hotkeys();
    config_->setValue("Config/LoopTimes", ui.stimes->value());
    config_->setValue("Config/Precision", ui.mouse_move_interval_ms->value());
    config_->setValue("Config/Theme", ui.choice_theme->currentText());
    config_->setValue("Config/Script", ui.choice_script->currentText());
    config_->setValue("Config/StartHotKey", hotkeys.hotkey_text(ui.hotkey_start));
    config_->setValue("Config/StopHotKey", hotkeys.hotkey_text(ui.hotkey_stop));
    config_->setValue("Config/RecordHotKey", hotkeys.hotkey_text(ui.hotkey_record));
}

void WindowSettings::save_theme(const QString& theme) {
    config_->setValue("Config/Theme", theme);
}

void WindowSettings::save_language(const QString& code) {
    config_->setValue("Config/Language", code);
    config_->setValue("Config/LanguageChosen", true);
}

void WindowSettings::save_at_close() {
    config_->setValue("Config/Position", QString::number(window_.pos().x()) + "," + QString::number(window_.pos().y()));
    config_->sync();
}

QString WindowSettings::chosen_language() const {
    // The default file's "Language=zh-cn" is no choice.
    if (!config_->value("Config/LanguageChosen").toBool()) {
        return {};
    }
    return config_->value("Config/Language").toString() == "zh-cn" ? QStringLiteral("zh-cn") : QStringLiteral("en");
}

bool WindowSettings::window_relative() const {
    return config_->value("Config/WindowRelative", false).toBool();
}

} // namespace reprisa
