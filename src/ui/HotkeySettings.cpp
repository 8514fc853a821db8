#include "ui/HotkeySettings.h"

#include "Util/Utf8.h"
#include "input/HotkeyKeys.h"
#include "input/KeyVocabulary.h"

#include <QSettings>

#include <algorithm>

namespace reprisa {
namespace {

bool is_key_name(const std::string& name, const std::vector<std::string>& modifiers) {
    if (name == "middle" || name == "xbutton1" || name == "xbutton2" ||
        std::find(modifiers.begin(), modifiers.end(), name) != modifiers.end() || keys::keysym_for_name(name)) {
        return true;
    }
    const std::u32string characters = utf8::decode(name);
    if (characters.size() == 1) {
        return characters[0] > U' ' && characters[0] != 0x7f;
    }
    // The Windows hook's names ("lcontrol", "oem_1", "vk7").
    for (unsigned vk = 1; vk < 256; ++vk) {
        if (keys::windows_key_name(vk) == name) {
            return true;
        }
    }
    return false;
}

struct Role {
    const char* key;
    const char* fallback;
    const char* name;
    QString HotkeySettings::*field;
};

} // namespace

bool known_hotkey(const QString& text, const std::vector<std::string>& modifiers) {
    const auto parts = split_hotkey(text.toStdString());
    if (!parts) {
        return false;
    }
    return std::all_of(parts->modifiers.begin(), parts->modifiers.end(),
                       [&](const std::string& name) {
                           return std::find(modifiers.begin(), modifiers.end(), name) != modifiers.end();
                       }) &&
           is_key_name(parts->key, modifiers);
}

HotkeySettings read_hotkey_settings(const QSettings& config, const std::vector<std::string>& modifiers) {
    static const Role roles[] = {{"StopHotKey", "f9", "terminate", &HotkeySettings::stop},
                                 {"StartHotKey", "f6", "launch/pause", &HotkeySettings::start},
                                 {"RecordHotKey", "f10", "record/pause", &HotkeySettings::record}};
    HotkeySettings result;
    std::vector<const Role*> taken;
    // The role that already has `text`, if any.
    const auto holder = [&](const QString& text) -> const Role* {
        for (const Role* role : taken) {
            if (result.*(role->field) == text) {
                return role;
            }
        }
        return nullptr;
    };
    for (const Role& role : roles) {
        const QString key = QStringLiteral("Config/") + role.key;
        const QString fallback = QString::fromLatin1(role.fallback);
        // Key names compare in lower case; a file edited by hand may say "F10".
        const QString text = config.value(key, fallback).toString().trimmed().toLower();
        QString problem;
        if (text.isEmpty()) {
            problem = QStringLiteral("is empty");
        } else if (!known_hotkey(text, modifiers)) {
            problem = "'" + text + "' is no key's name";
        } else if (const Role* other = holder(text)) {
            problem = "'" + text + "' is already the " + other->name + " hotkey";
        }
        QString chosen = problem.isEmpty() ? text : fallback;
        if (!problem.isEmpty()) {
            QString warning = QStringLiteral("config.ini: ") + role.key + " " + problem + "; ";
            if (const Role* other = holder(fallback)) {
                warning += QStringLiteral("the ") + role.name + " hotkey cannot fall back to " + fallback + ", the " +
                           other->name + " hotkey, and is unset";
                chosen.clear();
            } else {
                warning += QStringLiteral("the ") + role.name + " hotkey is " + fallback;
            }
            result.warnings << warning;
        }
        result.*(role.field) = chosen;
        taken.push_back(&role);
    }
    return result;
}

} // namespace reprisa
