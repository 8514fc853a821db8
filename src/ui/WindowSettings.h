#pragma once

#include <QString>

class QSettings;

namespace reprisa {

class UIFunc;

// The window's settings in config.ini: made with its default lines when
// missing, read into the widgets at start, and written from them on every
// change. Lives in and is used on the GUI thread, as a member of the window.
class WindowSettings {
public:
    explicit WindowSettings(UIFunc& window);

    // Makes sure config.ini exists and opens it; why it will not persist (a
    // read-only program folder) is left in problem().
    void load();
    QSettings* config() const { return config_; }
    // Empty when the settings can be kept.
    const QString& problem() const { return problem_; }

    // The log folder's limit, where the setting gives one.
    void apply_log_folder_limit();
    // Run count, mouse precision, theme and script, into the widgets. Called
    // before their change handlers are connected, so nothing is written back.
    void restore();
    // Puts the window where it was when it last closed.
    void restore_position();

    // Writes the run count, mouse precision, theme, script and the three hotkeys.
    void save();
    void save_theme(const QString& theme);
    void save_language(const QString& code);
    // Writes what the window keeps at its close and saves the file now.
    void save_at_close();

    // The language the user chose last, "zh-cn" or "en"; empty until one was chosen.
    QString chosen_language() const;
    // Whether recordings are kept relative to the window each part was made in.
    bool window_relative() const;

private:
    UIFunc& window_;
    QSettings* config_ = nullptr;
    QString problem_;
};

} // namespace reprisa
