#include "ui/ScriptList.h"

#include "Util/Log.h"
#include "Util/Paths.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <algorithm>

namespace reprisa {

QStringList scripts;
QMap<QString, int> scripts_map{{"current_index", 0}};

namespace {

// The folder chosen by get_script_list_from_dir.
QString& chosen_scripts_folder() {
    static QString folder;
    return folder;
}

// Why no scripts folder could be made; empty when one exists.
QString& folder_problem() {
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

} // namespace

bool script_name_less(const QString& a, const QString& b) {
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : a < b;
}

QString scripts_folder() {
    return chosen_scripts_folder().isEmpty() ? to_abs_path({"scripts"}) : chosen_scripts_folder();
}

QString scripts_folder_problem() {
    return folder_problem();
}

void get_script_list_from_dir() {
    QString folder = to_abs_path({"scripts"});
    folder_problem().clear();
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
            folder_problem() = "Cannot create the folder '" + QDir::toNativeSeparators(folder) + "'";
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

} // namespace reprisa
