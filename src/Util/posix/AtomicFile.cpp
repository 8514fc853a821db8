#include "Util/AtomicFile.h"
#include "Util/AtomicFileParts.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace reprisa {

using namespace atomic_file;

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

std::string entry_kind(const QString& path) {
    struct stat entry {};
    if (::lstat(QFile::encodeName(path).constData(), &entry) != 0) {
        return {};
    }
    switch (entry.st_mode & S_IFMT) {
    case S_IFREG:
        return "a regular file";
    case S_IFDIR:
        return "a directory";
    case S_IFLNK:
        return "a symbolic link";
    case S_IFCHR:
    case S_IFBLK:
        return "a device";
    case S_IFIFO:
        return "a FIFO";
    case S_IFSOCK:
        return "a socket";
    default:
        return "not a regular file";
    }
}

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

} // namespace reprisa
