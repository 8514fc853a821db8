#include "Util/AtomicFile.h"

#include "Util/Log.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <QTemporaryFile>
#else
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace reprisa {
namespace {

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

} // namespace

void set_before_move_hook(std::function<void(const QString& temporary)> hook) {
    before_move_hook() = std::move(hook);
}

#ifdef _WIN32

// Windows: Qt's rename uses MoveFileEx without MOVEFILE_REPLACE_EXISTING, which
// refuses a taken name in one step.
void rename_no_replace(const QString& from, const QString& to) {
    QFile file(from);
    if (!file.rename(to)) {
        fail_rename(from, to, file.errorString().toStdString());
    }
}

void write_new_file(const QString& path, std::string_view content) {
    QTemporaryFile temporary(temporary_pattern(path));
    temporary.setAutoRemove(true);
    if (!temporary.open()) {
        fail_write(path, temporary.errorString().toStdString());
    }
    if (temporary.write(content.data(), static_cast<qint64>(content.size())) != static_cast<qint64>(content.size()) ||
        !temporary.flush()) {
        fail_write(path, temporary.errorString().toStdString());
    }
    temporary.close();
    if (before_move_hook()) {
        before_move_hook()(temporary.fileName());
    }
    QFile moved(temporary.fileName());
    if (!moved.rename(path)) {
        fail_write(path, moved.errorString().toStdString());
    }
    temporary.setAutoRemove(false);
}

#else

namespace {

std::string reason(int error) {
    return std::strerror(error);
}

// Linux's renameat2 refuses a taken name in the same step as the move. Where the
// file system does not offer it, a hard link does the same (it fails on a taken
// name), and the temporary name is removed afterwards.
int move_without_replacing(const QByteArray& from, const QByteArray& to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return errno;
    }
#endif
    if (::link(from.constData(), to.constData()) != 0) {
        return errno;
    }
    ::unlink(from.constData());
    return 0;
}

void sync_folder(const QString& path) {
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

void rename_no_replace(const QString& from, const QString& to) {
    if (const int error = move_without_replacing(QFile::encodeName(from), QFile::encodeName(to))) {
        fail_rename(from, to, reason(error));
    }
    sync_folder(to);
}

void write_new_file(const QString& path, std::string_view content) {
    QByteArray temporary = QFile::encodeName(temporary_pattern(path));
    const int fd = ::mkostemps(temporary.data(), 4, O_CLOEXEC);
    if (fd < 0) {
        fail_write(path, reason(errno));
    }
    const auto discard = [&](int error) {
        ::close(fd);
        ::unlink(temporary.constData());
        fail_write(path, reason(error));
    };
    // mkstemp makes the file private; a script gets the usual permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            discard(errno);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        discard(errno);
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        fail_write(path, reason(error));
    }
    if (before_move_hook()) {
        before_move_hook()(QFile::decodeName(temporary));
    }
    if (const int error = move_without_replacing(temporary, QFile::encodeName(path))) {
        ::unlink(temporary.constData());
        fail_write(path, reason(error));
    }
    sync_folder(path);
}

#endif

} // namespace reprisa
