#include "Util/LogFolder.h"

#include "Util/Error.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace reprisa {

LogFolder::LogFolder(const QString& path) : path_(path) {
    QDir().mkpath(path);
    const QByteArray native = QFile::encodeName(path);
    struct stat link {};
    linked_ = lstat(native.constData(), &link) == 0 && S_ISLNK(link.st_mode);
    descriptor_ = open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor_ < 0) {
        throw Error(std::strerror(errno));
    }
}

LogFolder::~LogFolder() {
    close(descriptor_);
}

std::FILE* LogFolder::create(const std::string& name) {
    const int file =
        openat(descriptor_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (file < 0) {
        return nullptr;
    }
    // New, so only a cap that looks at it this very moment holds its lock,
    // and only briefly: it never removes the newest file.
    while (flock(file, LOCK_EX) != 0 && errno == EINTR) {
    }
    std::FILE* stream = fdopen(file, "ab");
    if (stream == nullptr) {
        const int failure = errno;
        unlinkat(descriptor_, name.c_str(), 0);
        close(file);
        errno = failure;
    }
    return stream;
}

std::int64_t LogFolder::changed_ns() const {
    struct stat folder {};
    if (fstat(descriptor_, &folder) != 0) {
        return 0;
    }
    return static_cast<std::int64_t>(folder.st_mtim.tv_sec) * 1'000'000'000 + folder.st_mtim.tv_nsec;
}

std::vector<LogFolder::Entry> LogFolder::logs() const {
    std::vector<Entry> entries;
    const int listed = openat(descriptor_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* folder = listed >= 0 ? fdopendir(listed) : nullptr;
    if (folder == nullptr) {
        if (listed >= 0) {
            close(listed);
        }
        return entries;
    }
    while (const dirent* entry = readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (!name.ends_with(".log") || (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN)) {
            continue;
        }
        struct stat file {};
        if (fstatat(descriptor_, entry->d_name, &file, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(file.st_mode)) {
            continue;
        }
        entries.push_back({std::string(name), static_cast<std::uint64_t>(file.st_size),
                           static_cast<std::int64_t>(file.st_mtim.tv_sec) * 1'000'000'000 + file.st_mtim.tv_nsec});
    }
    closedir(folder);
    return entries;
}

bool LogFolder::remove_unless_locked(const std::string& name) {
    const int file = openat(descriptor_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) {
        return false;
    }
    const bool removed = flock(file, LOCK_EX | LOCK_NB) == 0 && unlinkat(descriptor_, name.c_str(), 0) == 0;
    close(file);
    return removed;
}

void LogFolder::change_locked(const std::string& name, const std::function<std::string(const std::string&)>& change) {
    const int file = openat(descriptor_, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (file < 0) {
        change({});
        return;
    }
    while (flock(file, LOCK_EX) != 0 && errno == EINTR) {
    }
    // The file is a few dozen bytes; anything longer is not ours.
    std::string text(256, '\0');
    const ssize_t size = pread(file, text.data(), text.size(), 0);
    text.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    const std::string changed = change(text);
    if (ftruncate(file, 0) == 0) {
        [[maybe_unused]] const ssize_t written = pwrite(file, changed.data(), changed.size(), 0);
    }
    close(file);
}

} // namespace reprisa
