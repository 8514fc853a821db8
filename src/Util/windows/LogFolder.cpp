#include "Util/LogFolder.h"

#include "Util/Error.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>

namespace reprisa {

namespace {

std::wstring native_log_path(const QString& folder, const std::string& name) {
    return QDir::toNativeSeparators(folder + "/" + QString::fromStdString(name)).toStdWString();
}

} // namespace

LogFolder::LogFolder(const QString& path) : path_(path) {
    QDir().mkpath(path);
    const QFileInfo folder(path);
    if (!folder.isDir()) {
        throw Error("not a folder that can be created");
    }
    linked_ = folder.isSymLink() || folder.isJunction();
}

LogFolder::~LogFolder() = default;

std::FILE* LogFolder::create(const std::string& name) {
    // Opened without FILE_SHARE_DELETE: no other process removes it while it
    // is open, which is the lock the cap of another process respects.
    const std::wstring path = native_log_path(path_, name);
    HANDLE handle = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = GetLastError() == ERROR_FILE_EXISTS ? EEXIST : EACCES;
        return nullptr;
    }
    const int file = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND | _O_BINARY);
    if (file < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* stream = _fdopen(file, "ab");
    if (stream == nullptr) {
        _close(file);
    }
    return stream;
}

std::int64_t LogFolder::changed_ns() const {
    return QFileInfo(path_).lastModified().toMSecsSinceEpoch() * 1'000'000;
}

std::vector<LogFolder::Entry> LogFolder::logs() const {
    std::vector<Entry> entries;
    QDirIterator files(path_, {"*.log"}, QDir::Files | QDir::Hidden);
    while (files.hasNext()) {
        files.next();
        const QFileInfo file = files.fileInfo();
        if (file.isSymLink()) {
            continue;
        }
        entries.push_back({file.fileName().toStdString(), static_cast<std::uint64_t>(file.size()),
                           file.lastModified().toMSecsSinceEpoch() * 1'000'000});
    }
    return entries;
}

bool LogFolder::remove_unless_locked(const std::string& name) {
    return DeleteFileW(native_log_path(path_, name).c_str()) != 0;
}

void LogFolder::change_locked(const std::string& name, const std::function<std::string(const std::string&)>& change) {
    const std::wstring path = native_log_path(path_, name);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        change({});
        return;
    }
    OVERLAPPED whole{};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
        CloseHandle(file);
        change({});
        return;
    }
    std::string text(256, '\0');
    DWORD size = 0;
    if (!ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &size, nullptr)) {
        size = 0;
    }
    text.resize(size);
    const std::string changed = change(text);
    DWORD written = 0;
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0 && SetEndOfFile(file)) {
        WriteFile(file, changed.data(), static_cast<DWORD>(changed.size()), &written, nullptr);
    }
    UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(file);
}

} // namespace reprisa
