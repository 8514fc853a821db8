#include "ui/Themes.h"

#include <QApplication>
#include <QStyle>

#include <array>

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
// background colour here has a contrast well above what reading needs, the
// disabled pairs included.
constexpr std::array palettes{
    Palette{"dark_teal", "#1de9b6", "#000000", "#232629", "#31363b", "#3b4248", "#4f5b62", "#f0f0f0", "#8a9499",
            "#2a2e32"},
    Palette{"dark_amber", "#ffd740", "#000000", "#232629", "#31363b", "#3b4248", "#4f5b62", "#f0f0f0", "#8a9499",
            "#2a2e32"},
    Palette{"dark_blue", "#448aff", "#ffffff", "#232629", "#31363b", "#3b4248", "#4f5b62", "#f0f0f0", "#8a9499",
            "#2a2e32"},
    Palette{"dark_pink", "#ff4081", "#ffffff", "#232629", "#31363b", "#3b4248", "#4f5b62", "#f0f0f0", "#8a9499",
            "#2a2e32"},
    Palette{"light_blue", "#1565c0", "#ffffff", "#f5f5f5", "#ffffff", "#e3eefa", "#b0bec5", "#1b1b1b", "#7a7a7a",
            "#e6e6e6"},
    Palette{"light_pink", "#c2185b", "#ffffff", "#f5f5f5", "#ffffff", "#fbe4ec", "#b0bec5", "#1b1b1b", "#7a7a7a",
            "#e6e6e6"},
    Palette{"light_teal", "#00796b", "#ffffff", "#f5f5f5", "#ffffff", "#dff2ef", "#b0bec5", "#1b1b1b", "#7a7a7a",
            "#e6e6e6"},
    Palette{"light_amber", "#b26a00", "#ffffff", "#f5f5f5", "#ffffff", "#fff3d6", "#b0bec5", "#1b1b1b", "#7a7a7a",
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
QSpinBox::up-arrow { width: 0; height: 0; border-left: 4px solid transparent; border-right: 4px solid transparent;
                     border-bottom: 5px solid %7; }
QSpinBox::down-arrow { width: 0; height: 0; border-left: 4px solid transparent; border-right: 4px solid transparent;
                       border-top: 5px solid %7; }
QSpinBox::up-arrow:disabled { border-bottom-color: %8; }
QSpinBox::down-arrow:disabled { border-top-color: %8; }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: top right; width: 16px; border: none; }
QComboBox::down-arrow { width: 0; height: 0; border-left: 4px solid transparent; border-right: 4px solid transparent;
                        border-top: 5px solid %7; }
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
             QLatin1String(palette->disabled_surface));
}

void ThemeSet::apply_stylesheet(QApplication* app, const QString& theme) {
    app->setStyleSheet(stylesheet(theme));
}

} // namespace reprisa
