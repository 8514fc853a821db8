#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class QSettings;

namespace reprisa {

// The three hotkeys as config.ini gives them, made safe to use: a name that is
// empty, no key's or button's name, or already another role's is warned about
// and its role falls back to its default key, so no setting can take a stop
// away. The terminate role is read first and the launch one next, so the
// terminate key wins a tie. A missing setting gives the default quietly. On
// the GUI thread.
struct HotkeySettings {
    QString start;
    QString record;
    QString stop;
    QStringList warnings; // one line each, for the log and the log view
};

// `modifiers`: the names that may begin a combination on this system.
HotkeySettings read_hotkey_settings(const QSettings& config, const std::vector<std::string>& modifiers);

// Whether a hotkey text names a key or a hotkey mouse button, after modifiers
// that are modifier names here.
bool known_hotkey(const QString& text, const std::vector<std::string>& modifiers);

} // namespace reprisa
