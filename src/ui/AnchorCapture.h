#pragma once

#include "input/DesktopView.h"

#include <QImage>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <optional>

class QTextEdit;

namespace reprisa {

// The part of `image` under `region` (inside it), with the image's scale.
ScreenImage crop(const ScreenImage& image, const ScreenRect& region);

// The desktop as it was at one moment, shown full-screen: the user drags a
// rectangle over it with the left button, Esc gives up. GUI thread.
class AnchorOverlay : public QWidget {
    Q_OBJECT
public:
    explicit AnchorOverlay(ScreenImage frozen);
    // The rectangle in the picture's pixels, once dragged.
    std::optional<ScreenRect> chosen() const { return chosen_; }
    const ScreenImage& frozen() const { return frozen_; }

signals:
    // A rectangle was dragged (true) or Esc was pressed (false).
    void finishedSignal(bool chosen);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // A widget position as a pixel of the picture, kept inside it.
    QPoint to_pixel(QPointF position) const;
    // The rectangle between the press and `to`, in the picture's pixels.
    ScreenRect between(QPoint to) const;

    ScreenImage frozen_;
    QImage shown_; // over frozen_'s pixels
    std::optional<QPoint> pressed_;
    QPoint now_;
    std::optional<ScreenRect> chosen_;
};

// Takes one picture of the whole desktop, shows it and waits for a rectangle;
// nothing when the user pressed Esc. Throws reprisa::Error when the desktop
// cannot be captured. GUI thread, with a QApplication.
std::optional<ScreenImage> choose_anchor(DesktopView& view);

// `reprisa --capture OUT.png`: the chosen part of the screen written as a PNG
// with the desktop's scale. Exit status: 0 written, 1 cancelled with Esc or
// failed (said in the log).
int capture_anchor_to_file(DesktopView& view, const QString& path);

// The window's "Capture an anchor image..." action: the window steps aside,
// the user chooses, and a PNG is saved where the user says (in the scripts
// folder unless told otherwise); `log` gets one line on the outcome.
void capture_anchor_from_window(QWidget* window, DesktopView* view, const QString& folder, QTextEdit* log);

} // namespace reprisa
