#include "Util/ProgramFolder.h"
#include "Util/Paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace reprisa {

QString running_program_file(const QString& argv0) {
    if (QCoreApplication::instance() != nullptr) {
        return QCoreApplication::applicationFilePath();
    }
    // Empty where there is no /proc, or when the file was deleted while running.
    const QString linked = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return linked.isEmpty() ? argv0 : linked;
}

bool add_bundled_folder(const QString& bundled, const QString& destination) {
    return QFile::link(bundled, destination);
}

} // namespace reprisa
