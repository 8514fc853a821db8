#include "ui/DesktopFiles.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace reprisa {

const char* desktop_opener_name() {
    return "the shell";
}

bool open_with_desktop(const QString& target) {
    return QFileInfo::exists(target) && QDesktopServices::openUrl(QUrl::fromLocalFile(target));
}

bool has_folder_separator(const QString& name) {
    return name.contains('/') || name.contains('\\') || name.contains(':');
}

} // namespace reprisa
