#include "Util/Paths.h"

#include "Util/Log.h"
#include "Util/ProgramFolder.h"
#include "Util/System.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace reprisa {
namespace {

QString& program_path() {
    static QString path;
    return path;
}

QString joined(QString base, std::initializer_list<QString> parts) {
    for (const QString& part : parts) {
        base = QDir(base).filePath(part);
    }
    return QDir::toNativeSeparators(base);
}

// The folder that holds the program file, links resolved.
QString program_file_folder() {
    if (program_path().isEmpty()) {
        return QDir::currentPath();
    }
    QString path = program_path();
    // A bare name that is not in the working directory was found on PATH, as
    // an installed copy started from a menu or a shell is.
    if (!names_a_folder(path.toStdString()) && !QFileInfo::exists(path)) {
        const QString found = QStandardPaths::findExecutable(path);
        path = found.isEmpty() ? path : found;
    }
    const QFileInfo program(QDir::current().absoluteFilePath(path));
    const QString resolved = program.canonicalFilePath();
    return resolved.isEmpty() ? program.absolutePath() : QFileInfo(resolved).absolutePath();
}

// <prefix>/share/reprisa when the program file lies in <prefix>/bin of an
// installation; empty for a copy run from its build or an unpacked folder.
QString installed_data_root() {
    const QDir folder(program_file_folder());
    if (folder.dirName() != "bin") {
        return {};
    }
    const QString share = QDir(folder.filePath("..")).filePath("share/reprisa");
    return QFileInfo(share).isDir() ? QDir::cleanPath(share) : QString();
}

// An installed copy keeps its own files in the user's data folder: the
// installation itself is read-only to its users.
QString user_program_folder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath("reprisa");
}

// An installed copy finds its data root from where it lies, or from
// REPRISA_DATA_ROOT; any other copy uses the working directory.
QString data_root() {
    const QByteArray fromEnvironment = qgetenv("REPRISA_DATA_ROOT");
    if (!fromEnvironment.isEmpty()) {
        return QString::fromLocal8Bit(fromEnvironment);
    }
    const QString installed = installed_data_root();
    return installed.isEmpty() ? QDir::currentPath() : installed;
}

} // namespace

QString bundled_plugins_path() {
    const QString installed = installed_data_root();
    return installed.isEmpty() ? QString() : QDir(installed).filePath("plugins");
}

void set_program_path(const QString& program) {
    program_path() = program;
}

QString to_abs_path(std::initializer_list<QString> parts) {
    const QString folder = installed_data_root().isEmpty() ? program_file_folder() : user_program_folder();
    return joined(folder, parts);
}

QString get_assets_path(std::initializer_list<QString> parts) {
    return joined(QDir(data_root()).filePath("assets"), parts);
}

void prepare_program_folder() {
    const QString installed = installed_data_root();
    if (installed.isEmpty() || QFileInfo::exists(user_program_folder())) {
        return;
    }
    // First start of an installed copy: the bundled plugins are linked where
    // the system allows, so an upgrade of the package reaches them.
    const QDir bundled(QDir(installed).filePath("plugins"));
    const QDir plugins(to_abs_path({"plugins"}));
    QDir().mkpath(to_abs_path({"scripts"}));
    QDir().mkpath(plugins.path());
    for (const QString& name : bundled.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!add_bundled_folder(bundled.filePath(name), plugins.filePath(name))) {
            spdlog::warn("Cannot add the bundled plugin '{}' to '{}'", bundled.filePath(name).toStdString(),
                         plugins.path().toStdString());
        }
    }
}

} // namespace reprisa
