#pragma once

#include <QString>
#include <QStringList>

class QApplication;

namespace reprisa {

// The window's theme set: material-design themes (dark and light over a few
// primary colours) produced from one stylesheet template and a table of
// palettes. "default" is Qt's own look, with no stylesheet.
class ThemeSet {
public:
    // The theme names in display order, "default" not among them.
    static QStringList list_themes();
    // Applies a named theme (or "default") to the whole application; an unknown
    // name applies "default". Runs on the GUI thread.
    void apply_stylesheet(QApplication* app, const QString& theme);
    // The stylesheet of a theme; empty for "default" and unknown names.
    static QString stylesheet(const QString& theme);
};

} // namespace reprisa
