#include "Util/ProgramFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace reprisa {

bool copy_folder(const QString& from, const QString& to) {
    const QDir source(from);
    if (!source.exists() || QFileInfo::exists(to) || !QDir().mkpath(to)) {
        return false;
    }
    bool copied = true;
    QDirIterator entries(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QFileInfo entry = entries.nextFileInfo();
        const QString target = QDir(to).filePath(source.relativeFilePath(entry.filePath()));
        copied = (entry.isDir() ? QDir().mkpath(target) : QFile::copy(entry.filePath(), target)) && copied;
    }
    return copied;
}

} // namespace reprisa
