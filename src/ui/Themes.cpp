#include "ui/Themes.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QTemporaryDir>

#include <array>
#include <functional>
#include <utility>

namespace reprisa {
namespace {

// One material palette: the primary colour and the surfaces and texts around it.
struct Palette {
    const char* name;
    const char* primary;       // accents: focus, checked, slider, selection
    const char* primary_text;  // text on the primary colour
    const char* window;        // window background
    const char* surface;       // buttons, fields
    const char* surface_hover; // a control under the pointer
    const char* border;
    const char* text;
    const char* disabled_text; // readable, yet plainly greyed out
    const char* disabled_surface;
};

// Dark surfaces keep light text; light ones dark text. Every pair of text and
// background colour here has a contrast well above what reading needs. Disabled
// text stays legible but stands out clearly less than enabled text, so that a
// disabled control cannot be taken for an enabled one.
constexpr std::array palettes{
    Palette{"dark_teal", "#1de9b6", "#000000", "#232629", "#31363b", "#3b4248", "#4f5b62", "#f0f0f0", "#626a6f",
            "#2a2e32"},
    Palette{"dark_amber", "#ffd740", "#000000", "#232629", "#31363b", "#3b4248", "#4f5b62", "#f0f0f0", "#626a6f",
            "#2a2e32"},
    Palette{"dark_blue", "#448aff", "#ffffff", "#232629", "#31363b", "#3b4248", "#4f5b62", "#f0f0f0", "#626a6f",
            "#2a2e32"},
    Palette{"dark_pink", "#ff4081", "#ffffff", "#232629", "#31363b", "#3b4248", "#4f5b62", "#f0f0f0", "#626a6f",
            "#2a2e32"},
    Palette{"light_blue", "#1565c0", "#ffffff", "#f5f5f5", "#ffffff", "#e3eefa", "#b0bec5", "#1b1b1b", "#9e9e9e",
            "#e6e6e6"},
    Palette{"light_pink", "#c2185b", "#ffffff", "#f5f5f5", "#ffffff", "#fbe4ec", "#b0bec5", "#1b1b1b", "#9e9e9e",
            "#e6e6e6"},
    Palette{"light_teal", "#00796b", "#ffffff", "#f5f5f5", "#ffffff", "#dff2ef", "#b0bec5", "#1b1b1b", "#9e9e9e",
            "#e6e6e6"},
    Palette{"light_amber", "#b26a00", "#ffffff", "#f5f5f5", "#ffffff", "#fff3d6", "#b0bec5", "#1b1b1b", "#9e9e9e",
            "#e6e6e6"},
};

// The one stylesheet every theme is made from; %1… are the palette's colours
// in the order of QString::arg below.
constexpr char stylesheet_template[] = R"(
QWidget { background-color: %3; color: %7; selection-background-color: %1; selection-color: %2; }
QMainWindow, QDialog, QMessageBox, QInputDialog { background-color: %3; }
QToolTip { background-color: %4; color: %7; border: 1px solid %6; }
QLabel, QGroupBox, QMenuBar, QStatusBar, QCheckBox, QRadioButton { background-color: transparent; color: %7; }
QLabel:disabled { color: %8; }
QGroupBox { border: 1px solid %6; border-radius: 4px; margin-top: 14px; padding-top: 4px; }
QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 8px; padding: 0 4px; color: %1; }
QMenuBar { border-bottom: 1px solid %6; }
QPushButton { background-color: %4; color: %1; border: 1px solid %1; border-radius: 4px; padding: 2px 10px;
              min-height: 18px; font-weight: bold; }
QPushButton:hover { background-color: %5; }
QPushButton:pressed { background-color: %1; color: %2; }
QPushButton:focus { border: 2px solid %1; }
QPushButton:disabled { background-color: %9; color: %8; border: 1px solid %6; }
QComboBox, QSpinBox, QLineEdit, QTextEdit, QPlainTextEdit {
    background-color: %4; color: %7; border: 1px solid %6; border-radius: 4px; padding: 2px 4px; }
QComboBox:hover, QSpinBox:hover, QLineEdit:hover { background-color: %5; border: 1px solid %1; }
QComboBox:focus, QSpinBox:focus, QLineEdit:focus, QTextEdit:focus { border: 2px solid %1; }
QComboBox:disabled, QSpinBox:disabled, QLineEdit:disabled, QTextEdit:disabled { background-color: %9; color: %8; }
QSpinBox { padding-right: 18px; }
QSpinBox::up-button, QSpinBox::down-button { subcontrol-origin: border; width: 16px; background-color: %4;
                                             border-left: 1px solid %6; }
QSpinBox::up-button { subcontrol-position: top right; border-top-right-radius: 4px; }
QSpinBox::down-button { subcontrol-position: bottom right; border-bottom-right-radius: 4px; }
QSpinBox::up-button:hover, QSpinBox::down-button:hover { background-color: %5; }
QSpinBox::up-arrow { image: url(@IMAGES@/up.png); width: 10px; height: 6px; }
QSpinBox::down-arrow { image: url(@IMAGES@/down.png); width: 10px; height: 6px; }
QSpinBox::up-arrow:disabled, QSpinBox::up-arrow:off { image: url(@IMAGES@/up_disabled.png); }
QSpinBox::down-arrow:disabled, QSpinBox::down-arrow:off { image: url(@IMAGES@/down_disabled.png); }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: top right; width: 16px; border: none; }
QComboBox::down-arrow { image: url(@IMAGES@/chevron.png); width: 10px; height: 6px; }
QComboBox::down-arrow:disabled { image: url(@IMAGES@/chevron_disabled.png); }
QMenuBar::item { background-color: transparent; padding: 2px 8px; }
QMenuBar::item:selected { background-color: %1; color: %2; }
QMenu { background-color: %4; color: %7; border: 1px solid %6; padding: 2px 0; }
QMenu::item { background-color: transparent; padding: 4px 24px 4px 28px; }
QMenu::item:selected { background-color: %1; color: %2; }
QMenu::item:disabled { background-color: transparent; color: %8; }
QMenu::separator { height: 1px; background-color: %6; margin: 4px 8px; }
QMenu::indicator, QCheckBox::indicator { width: 14px; height: 14px; }
QMenu::indicator { left: 6px; }
QMenu::indicator:unchecked, QCheckBox::indicator:unchecked { image: url(@IMAGES@/check_off.png); }
QMenu::indicator:checked, QCheckBox::indicator:checked { image: url(@IMAGES@/check_on.png); }
QMenu::indicator:unchecked:selected { image: url(@IMAGES@/check_off_selected.png); }
QMenu::indicator:checked:selected { image: url(@IMAGES@/check_on_selected.png); }
QMenu::indicator:unchecked:disabled, QCheckBox::indicator:unchecked:disabled {
    image: url(@IMAGES@/check_off_disabled.png); }
QMenu::indicator:checked:disabled, QCheckBox::indicator:checked:disabled { image: url(@IMAGES@/check_on_disabled.png); }
QMenu::right-arrow { image: url(@IMAGES@/right.png); width: 6px; height: 10px; right: 8px; }
QMenu::right-arrow:selected { image: url(@IMAGES@/right_selected.png); }
QMenu::right-arrow:disabled { image: url(@IMAGES@/right_disabled.png); }
QCheckBox:disabled { color: %8; }
QComboBox QAbstractItemView { background-color: %4; color: %7; border: 1px solid %1;
                              selection-background-color: %1; selection-color: %2; }
QSlider { background-color: transparent; }
QSlider::groove:horizontal { height: 4px; background-color: %6; border-radius: 2px; }
QSlider::sub-page:horizontal { background-color: %1; border-radius: 2px; }
QSlider::handle:horizontal { background-color: %1; width: 14px; height: 14px; margin: -5px 0; border-radius: 7px; }
QSlider::handle:horizontal:hover { border: 2px solid %7; }
QSlider::sub-page:horizontal:disabled, QSlider::handle:horizontal:disabled { background-color: %8; }
QScrollBar:vertical { background-color: %3; width: 10px; margin: 0; }
QScrollBar:horizontal { background-color: %3; height: 10px; margin: 0; }
QScrollBar::handle { background-color: %6; border-radius: 4px; min-height: 20px; min-width: 20px; }
QScrollBar::handle:hover { background-color: %1; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
)";

// The indicator images of every theme drawn so far, each in a folder named
// for its theme, removed when the process ends.
QTemporaryDir& image_root() {
    static QTemporaryDir root;
    return root;
}

// Draws a palette's arrows, chevron and check boxes. Stylesheets draw
// indicators only from images; a triangle made of borders shows as a flat bar.
QString draw_images(const Palette& palette) {
    const QString folder = image_root().filePath(QLatin1String(palette.name));
    if (QFileInfo::exists(QDir(folder).filePath("done"))) {
        return folder;
    }
    QDir().mkpath(folder);
    // At twice the size the stylesheet gives, so they stay sharp when scaled.
    constexpr int scale = 2;
    const auto save = [&](const char* name, QSize size, const std::function<void(QPainter&)>& draw) {
        QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        draw(painter);
        painter.end();
        image.save(QDir(folder).filePath(QLatin1String(name) + ".png"));
    };
    const QColor text(QLatin1String(palette.text));
    const QColor disabled(QLatin1String(palette.disabled_text));
    const QColor primary(QLatin1String(palette.primary));
    const QColor primary_text(QLatin1String(palette.primary_text));
    const QColor surface(QLatin1String(palette.surface));
    const auto triangle = [](QPainter& painter, QColor colour, std::array<QPointF, 3> points) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawPolygon(points.data(), 3);
    };
    // Plain variables, not structured bindings: Clang 14 cannot capture those in a lambda.
    for (const auto& entry : {std::pair{"", text}, std::pair{"_disabled", disabled}}) {
        const char* const suffix = entry.first;
        const QColor colour = entry.second;
        const QByteArray up = QByteArray("up") + suffix;
        const QByteArray down = QByteArray("down") + suffix;
        const QByteArray chevron = QByteArray("chevron") + suffix;
        save(up, {10, 6}, [&](QPainter& p) { triangle(p, colour, {QPointF(0, 6), QPointF(5, 0), QPointF(10, 6)}); });
        save(down, {10, 6}, [&](QPainter& p) { triangle(p, colour, {QPointF(0, 0), QPointF(10, 0), QPointF(5, 6)}); });
        save(chevron, {10, 6}, [&](QPainter& p) {
            p.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            const QPointF points[] = {QPointF(1, 1), QPointF(5, 5), QPointF(9, 1)};
            p.drawPolyline(points, 3);
        });
    }
    for (const auto& entry :
         {std::pair{"right", text}, std::pair{"right_selected", primary_text}, std::pair{"right_disabled", disabled}}) {
        const char* const name = entry.first;
        const QColor colour = entry.second;
        save(name, {6, 10}, [&](QPainter& p) { triangle(p, colour, {QPointF(0, 0), QPointF(6, 5), QPointF(0, 10)}); });
    }
    // A box; checked, it is filled and holds a mark. On the highlight (the
    // primary colour) the box's edge and the mark take the highlight's text
    // colour, so neither melts into it.
    const auto box = [&](const char* name, QColor edge, QColor fill, QColor mark) {
        save(name, {14, 14}, [&](QPainter& p) {
            p.setPen(QPen(edge, 1.5));
            p.setBrush(fill.isValid() ? QBrush(fill) : QBrush(Qt::NoBrush));
            p.drawRoundedRect(QRectF(1, 1, 12, 12), 2.5, 2.5);
            if (mark.isValid()) {
                p.setPen(QPen(mark, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                const QPointF points[] = {QPointF(3.5, 7.2), QPointF(6, 9.8), QPointF(10.5, 4.2)};
                p.drawPolyline(points, 3);
            }
        });
    };
    box("check_off", text, QColor(), QColor());
    box("check_on", primary, primary, primary_text);
    box("check_off_selected", primary_text, QColor(), QColor());
    box("check_on_selected", primary_text, primary, primary_text);
    box("check_off_disabled", disabled, QColor(), QColor());
    box("check_on_disabled", disabled, disabled, surface);
    // Without the mark the images are only drawn again next time.
    QFile done(QDir(folder).filePath("done"));
    (void)done.open(QIODevice::WriteOnly);
    return folder;
}

const Palette* find_palette(const QString& theme) {
    for (const Palette& palette : palettes) {
        if (theme == QLatin1String(palette.name)) {
            return &palette;
        }
    }
    return nullptr;
}

} // namespace

QStringList ThemeSet::list_themes() {
    QStringList names;
    for (const Palette& palette : palettes) {
        names << QString::fromLatin1(palette.name);
    }
    return names;
}

QString ThemeSet::stylesheet(const QString& theme) {
    const Palette* palette = find_palette(theme);
    if (palette == nullptr) {
        return {};
    }
    return QString::fromLatin1(stylesheet_template)
        .arg(QLatin1String(palette->primary), QLatin1String(palette->primary_text), QLatin1String(palette->window),
             QLatin1String(palette->surface), QLatin1String(palette->surface_hover), QLatin1String(palette->border),
             QLatin1String(palette->text), QLatin1String(palette->disabled_text),
             QLatin1String(palette->disabled_surface))
        .replace(QLatin1String("@IMAGES@"), QDir::fromNativeSeparators(draw_images(*palette)));
}

void ThemeSet::apply_stylesheet(QApplication* app, const QString& theme) {
    app->setStyleSheet(stylesheet(theme));
}

} // namespace reprisa
