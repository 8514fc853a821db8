#include "ui/DesktopFiles.h"

#include <QProcess>
#include <QStringList>

namespace reprisa {

const char* desktop_opener_name() {
#if defined(__APPLE__)
    return "open";
#else
    return "xdg-open";
#endif
}

bool open_with_desktop(const QString& target) {
    // An argument list, never a shell: a file name cannot run a command.
    return QProcess::startDetached(QString::fromLatin1(desktop_opener_name()), {target});
}

bool has_folder_separator(const QString& name) {
    return name.contains('/');
}

} // namespace reprisa
