#include "ui/UIFileDialogFunc.h"

#include "Util/AtomicFile.h"
#include "ui/DesktopFiles.h"

#include <spdlog/spdlog.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace reprisa {
namespace {

QString dialog_text(const char* source) {
    return QCoreApplication::translate("Dialog", source);
}

// The name after the last "/" or "\".
QString last_part(const QString& path) {
    const qsizetype cut = std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
    return path.mid(cut + 1);
}

} // namespace

const char* file_name_problem(const QString& name) {
    if (name.trimmed().isEmpty()) {
        return "FNCBEOS";
    }
    if (has_folder_separator(name)) {
        return "A name cannot contain a path separator.";
    }
    if (name == "." || name == "..") {
        return "A name cannot be . or ..";
    }
    return nullptr;
}

bool is_plain_file_name(const QString& name) {
    return !name.isEmpty() && file_name_problem(name) == nullptr;
}

FileDialog::FileDialog(QStringList& scripts, QMap<QString, int>& scripts_map, QString path, QWidget* over)
    : path(std::move(path)), scripts(scripts), scripts_map(scripts_map) {
    // A dialog with a parent opens centred over it, and so do the picker and
    // the boxes that have the dialog as theirs.
    if (over != nullptr) {
        dialog.setParent(over, dialog.windowFlags() | Qt::Dialog);
    }
    setupUi(&dialog);
    dialog.setFixedSize(dialog.size());
    QObject::connect(choice, &QPushButton::clicked, &dialog, [this] { choice_file(); });
    QObject::connect(edit, &QPushButton::clicked, &dialog, [this] { edit_file(); });
    QObject::connect(rename, &QPushButton::clicked, &dialog, [this] { rename_file(lineEdit->text()); });
    const int index = scripts_map.value("current_index", 0);
    filename = index >= 0 && index < scripts.size() ? scripts.at(index) : QString();
    lineEdit->setText(filename);
    dialog.setWindowTitle(dialog_text("File Manage"));
    file_name->setText(dialog_text("file name"));
    choice->setText(dialog_text("choice"));
    edit->setText(dialog_text("edit"));
    rename->setText(dialog_text("rename"));
}

void FileDialog::show() {
    // Modality is taken when a window is shown; exec() on a visible dialog
    // alone would leave the main window taking input.
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    dialog.exec();
}

void FileDialog::warn(const char* title, const QString& text) {
    QMessageBox::warning(&dialog, dialog_text(title), text);
}

void FileDialog::choice_file() {
    const QString chosen = QFileDialog::getOpenFileName(&dialog, dialog_text("Choose a script"), path,
                                                        dialog_text("Scripts") + " (*.txt *.json5)");
    const QString name = last_part(chosen);
    if (name.isEmpty() || name == "current_index") {
        return;
    }
    // A file that came after the list was last made is listed now.
    if (!scripts_map.contains(name) && relist) {
        relist();
    }
    if (!scripts_map.contains(name)) {
        warn("Cannot choose the script",
             dialog_text("Only the scripts in %1 can be chosen.").arg(QDir::toNativeSeparators(path)));
        return;
    }
    scripts_map["current_index"] = scripts_map.value(name);
    lineEdit->setText(name);
}

void FileDialog::edit_file() {
    const QString name = lineEdit->text();
    const QString target = name.isEmpty() ? path : QDir(path).filePath(name);
    if (!name.isEmpty() && !QFileInfo::exists(target)) {
        spdlog::warn("Cannot open {} for editing: file not found", target.toStdString());
        warn("Cannot edit the script", dialog_text("File not found: %1").arg(QDir::toNativeSeparators(target)));
        return;
    }
    if (!open_with_desktop(target)) {
        spdlog::warn("Cannot open {} for editing: the desktop's opener did not start", target.toStdString());
        // The name stays: the user may fix the opener and try again.
        warn("Cannot edit the script", dialog_text("No program to open the file was found (%1 did not start).")
                                           .arg(QLatin1String(desktop_opener_name())));
    }
}

void FileDialog::rename_file(QString filename) {
    bool accepted = false;
    QString new_name = QInputDialog::getText(&dialog, dialog_text("rename"), dialog_text("PINFN"), QLineEdit::Normal,
                                             QString(), &accepted);
    if (!accepted) {
        new_name.clear();
    }
    // A separator, "." or ".." would move the file out of the scripts folder.
    if (const char* problem = file_name_problem(new_name)) {
        warn("Cannot rename the script", dialog_text(problem));
        return;
    }
    if (filename.endsWith(".txt") && !new_name.endsWith(".txt")) {
        new_name += ".txt";
    } else if (filename.endsWith(".json5") && !new_name.endsWith(".json5")) {
        new_name += ".json5";
    }

    const QString old_name = lineEdit->text();
    const QDir folder(path);
    const QString taken_text = dialog_text("A file with this name already exists; nothing was renamed.");
    if (new_name != old_name && QFileInfo::exists(folder.filePath(new_name))) {
        warn("Cannot rename the script", taken_text);
        return;
    }
    if (!is_plain_file_name(old_name) || !QFileInfo(folder.filePath(old_name)).isFile()) {
        warn("Cannot rename the script",
             dialog_text("File not found: %1").arg(QDir::toNativeSeparators(folder.filePath(old_name))));
        return;
    }
    if (new_name != old_name) {
        // Never replaces: a file that appears under the new name meanwhile wins.
        try {
            rename_no_replace(folder.filePath(old_name), folder.filePath(new_name));
        } catch (const std::exception& error) {
            spdlog::warn("{}", error.what());
            warn("Cannot rename the script",
                 QFileInfo::exists(folder.filePath(new_name)) ? taken_text : QString::fromStdString(error.what()));
            return;
        }
    }
    QMessageBox::information(&dialog, dialog_text("Script renamed"), dialog_text("Success"));

    if (old_name != "current_index" && scripts_map.contains(old_name)) {
        const int index = scripts_map.take(old_name);
        scripts_map[new_name] = index;
        if (index >= 0 && index < scripts.size()) {
            scripts[index] = new_name;
        }
    }
    lineEdit->setText(new_name);
}

} // namespace reprisa
