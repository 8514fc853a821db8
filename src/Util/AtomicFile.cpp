#include "Util/AtomicFile.h"
#include "Util/AtomicFileParts.h"

#include "Util/Log.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <string>

namespace reprisa {
namespace atomic_file {

std::function<void(const QString&)>& before_move_hook() {
    static std::function<void(const QString&)> hook;
    return hook;
}

[[noreturn]] void fail_write(const QString& path, const std::string& reason) {
    throw Error("Cannot write '" + QDir::toNativeSeparators(path).toStdString() + "': " + reason);
}

[[noreturn]] void fail_rename(const QString& from, const QString& to, const std::string& reason) {
    throw Error("Cannot rename '" + QDir::toNativeSeparators(from).toStdString() + "' to '" +
                QDir::toNativeSeparators(to).toStdString() + "': " + reason);
}

QString temporary_pattern(const QString& path) {
    const QFileInfo target(path);
    return target.dir().filePath("." + target.fileName() + ".XXXXXX.tmp");
}

} // namespace atomic_file

void set_before_move_hook(std::function<void(const QString& temporary)> hook) {
    atomic_file::before_move_hook() = std::move(hook);
}

} // namespace reprisa
