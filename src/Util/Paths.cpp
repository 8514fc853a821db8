#include "Util/Paths.h"

#include <QDir>
#include <QFileInfo>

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

// An installed copy names its data root in REPRISA_DATA_ROOT (the packaged
// launcher sets it); without it the data root is the working directory.
QString data_root() {
    const QByteArray fromEnvironment = qgetenv("REPRISA_DATA_ROOT");
    if (!fromEnvironment.isEmpty()) {
        return QString::fromLocal8Bit(fromEnvironment);
    }
    return QDir::currentPath();
}

} // namespace

void set_program_path(const QString& argv0) {
    program_path() = argv0;
}

QString to_abs_path(std::initializer_list<QString> parts) {
    if (program_path().isEmpty()) {
        return joined(QDir::currentPath(), parts);
    }
    const QFileInfo program(QDir::current().absoluteFilePath(program_path()));
    const QString resolved = program.canonicalFilePath();
    const QString folder = resolved.isEmpty() ? program.absolutePath() : QFileInfo(resolved).absolutePath();
    return joined(folder, parts);
}

QString get_assets_path(std::initializer_list<QString> parts) {
    return joined(QDir(data_root()).filePath("assets"), parts);
}

} // namespace reprisa
