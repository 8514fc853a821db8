#include "ui/Themes.h"

#include <QApplication>

namespace reprisa {

QStringList ThemeSet::list_themes() {
    return {};
}

QString ThemeSet::stylesheet(const QString&) {
    return {};
}

void ThemeSet::apply_stylesheet(QApplication* app, const QString& theme) {
    app->setStyleSheet(stylesheet(theme));
}

} // namespace reprisa
