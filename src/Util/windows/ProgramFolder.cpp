#include "Util/ProgramFolder.h"
#include "Util/Paths.h"

#include <QCoreApplication>
#include <QDir>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

namespace reprisa {

// Before the application object exists, the module's own file: argv[0] is
// what was typed (often without ".exe"), in the ANSI code page.
QString running_program_file(const QString& argv0) {
    if (QCoreApplication::instance() != nullptr) {
        return QCoreApplication::applicationFilePath();
    }
    std::wstring path(MAX_PATH, L'\0');
    while (path.size() <= 32768) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return argv0;
        }
        if (length < path.size()) {
            path.resize(length);
            return QDir::fromNativeSeparators(QString::fromStdWString(path));
        }
        path.resize(path.size() * 2);
    }
    return argv0;
}

// QFile::link makes a shortcut (.lnk) here, which is a file of its own to
// everyone but Explorer; symbolic links need rights most users lack.
bool add_bundled_folder(const QString& bundled, const QString& destination) {
    return copy_folder(bundled, destination);
}

} // namespace reprisa
