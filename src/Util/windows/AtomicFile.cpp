#include "Util/AtomicFile.h"
#include "Util/AtomicFileParts.h"

#include <QDir>
#include <QRandomGenerator>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

namespace reprisa {

using namespace atomic_file;

namespace {

std::string reason(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString message = length > 0 ? QString::fromWCharArray(text, static_cast<int>(length)).trimmed()
                                 : "error " + QString::number(error);
    LocalFree(text);
    return message.toStdString();
}

std::wstring native(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

// Without MOVEFILE_REPLACE_EXISTING the move refuses a taken name in the same
// step; MOVEFILE_WRITE_THROUGH returns only once the move is on disk.
DWORD move_without_replacing(const QString& from, const QString& to) {
    if (MoveFileExW(native(from).c_str(), native(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
        return ERROR_SUCCESS;
    }
    return GetLastError();
}

// ".<name>.XXXXXX.tmp" with the X's drawn at random, created only if new.
HANDLE create_temporary(const QString& path, QString& temporary, DWORD& error) {
    const QString pattern = temporary_pattern(path);
    const qsizetype at = pattern.lastIndexOf("XXXXXX");
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = pattern;
        for (int i = 0; i < 6; ++i) {
            temporary[at + i] = QChar(digits[QRandomGenerator::global()->bounded(36)]);
        }
        const HANDLE file = CreateFileW(native(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            return file;
        }
        error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            return INVALID_HANDLE_VALUE;
        }
    }
    return INVALID_HANDLE_VALUE;
}

} // namespace

std::string entry_kind(const QString& path) {
    const DWORD attributes =
        GetFileAttributesW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()));
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return {};
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return "a symbolic link";
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return "a directory";
    }
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
        return "a device";
    }
    return "a regular file";
}

void rename_no_replace(const QString& from, const QString& to) {
    if (const DWORD error = move_without_replacing(from, to)) {
        fail_rename(from, to, reason(error));
    }
}

void write_new_file(const QString& path, std::string_view content) {
    QString temporary;
    DWORD error = ERROR_SUCCESS;
    const HANDLE file = create_temporary(path, temporary, error);
    if (file == INVALID_HANDLE_VALUE) {
        fail_write(path, reason(error));
    }
    const auto discard = [&](DWORD failure) {
        CloseHandle(file);
        DeleteFileW(native(temporary).c_str());
        fail_write(path, reason(failure));
    };
    std::size_t written = 0;
    while (written < content.size()) {
        const std::size_t left = content.size() - written;
        const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        DWORD n = 0;
        if (!WriteFile(file, content.data() + written, chunk, &n, nullptr)) {
            discard(GetLastError());
        }
        written += n;
    }
    if (!FlushFileBuffers(file)) {
        discard(GetLastError());
    }
    if (!CloseHandle(file)) {
        error = GetLastError();
        DeleteFileW(native(temporary).c_str());
        fail_write(path, reason(error));
    }
    if (before_move_hook()) {
        before_move_hook()(temporary);
    }
    if (const DWORD failure = move_without_replacing(temporary, path)) {
        DeleteFileW(native(temporary).c_str());
        fail_write(path, reason(failure));
    }
}

} // namespace reprisa
