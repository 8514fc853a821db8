#pragma once

#include "ui_UIFileDialogView.h"

#include <QDialog>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

namespace reprisa {

// The "..." dialog: picks, opens and renames one script file of scripts/.
// Everything here runs on the GUI thread. It works on the window's shared
// script list and map, so the window shows a rename once the dialog closes.
class FileDialog : public Ui_Dialog {
public:
    // scripts_map["current_index"] names the script the dialog starts on;
    // path is the scripts folder; the dialog opens over `over` when given.
    FileDialog(QStringList& scripts, QMap<QString, int>& scripts_map, QString path, QWidget* over = nullptr);

    // Shows the dialog modally; returns once it is closed.
    void show();

    void choice_file();
    void edit_file();
    void rename_file(QString filename);

    QDialog dialog;
    QString filename;
    QString path;
    // Lists the scripts folder again (the window's list follows the folder);
    // Choose calls it for a file the list does not hold yet. May be empty.
    std::function<void()> relist;

private:
    // A warning box titled by what could not be done.
    void warn(const char* title, const QString& text);

    QStringList& scripts;
    QMap<QString, int>& scripts_map;
};

// A name that stays inside its folder: not empty, no path separator, not "."
// or "..".
bool is_plain_file_name(const QString& name);
// Why a name is no plain file name, as the dialog's translation key; null
// when it is one.
const char* file_name_problem(const QString& name);

} // namespace reprisa
