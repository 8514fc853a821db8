#include "ui/AnchorCapture.h"

#include "Util/Error.h"
#include "Util/Log.h"
#include "image/PngFile.h"
#include "input/ScreenCapture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace reprisa {

ScreenImage crop(const ScreenImage& image, const ScreenRect& region) {
    ScreenImage part;
    part.width = region.width;
    part.height = region.height;
    part.scale = image.scale;
    part.bgra.resize(capture_bytes(region));
    for (int y = 0; y < region.height; ++y) {
        const auto* from = image.bgra.data() + (std::size_t(region.y + y) * image.width + region.x) * 4;
        std::copy_n(from, std::size_t(region.width) * 4, part.bgra.data() + std::size_t(y) * region.width * 4);
    }
    return part;
}

AnchorOverlay::AnchorOverlay(ScreenImage frozen)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), frozen_(std::move(frozen)),
      // Four bytes a pixel in the order blue, green, red, alpha is ARGB32 on
      // a little-endian machine; the copy keeps the picture's own bytes apart.
      shown_(QImage(frozen_.bgra.data(), frozen_.width, frozen_.height, frozen_.width * 4, QImage::Format_ARGB32)
                 .convertToFormat(QImage::Format_RGB32)) {
    setWindowTitle("Reprisa capture");
    setAttribute(Qt::WA_DeleteOnClose, false);
    setCursor(Qt::CrossCursor);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // The picture covers the whole desktop, one of its pixels per device pixel.
    QScreen* screen = QGuiApplication::primaryScreen();
    shown_.setDevicePixelRatio(screen != nullptr ? screen->devicePixelRatio() : 1.0);
    if (screen != nullptr) {
        setGeometry(screen->virtualGeometry());
    }
}

void AnchorOverlay::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Esc and the drag reach the overlay whichever window the manager focuses.
    activateWindow();
    raise();
    QTimer::singleShot(0, this, [this] {
        grabKeyboard();
        grabMouse();
    });
}

QPoint AnchorOverlay::to_pixel(QPointF position) const {
    const double ratio = shown_.devicePixelRatio();
    const int x = std::clamp(static_cast<int>(std::floor(position.x() * ratio)), 0, frozen_.width);
    const int y = std::clamp(static_cast<int>(std::floor(position.y() * ratio)), 0, frozen_.height);
    return {x, y};
}

ScreenRect AnchorOverlay::between(QPoint to) const {
    const QPoint from = pressed_.value_or(to);
    return {std::min(from.x(), to.x()), std::min(from.y(), to.y()), std::abs(to.x() - from.x()),
            std::abs(to.y() - from.y())};
}

void AnchorOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), shown_);
    const double ratio = shown_.devicePixelRatio();
    const ScreenRect rect = between(now_);
    const QRectF selected(rect.x / ratio, rect.y / ratio, rect.width / ratio, rect.height / ratio);
    // A veil over all but the rectangle, so the part chosen stands out.
    QPainterPath veil;
    veil.addRect(QRectF(this->rect()));
    if (pressed_) {
        QPainterPath hole;
        hole.addRect(selected);
        veil = veil.subtracted(hole);
    }
    painter.fillPath(veil, QColor(0, 0, 0, 90));
    if (pressed_) {
        painter.setPen(QPen(QColor(255, 64, 64), 0));
        painter.drawRect(selected.adjusted(-0.5, -0.5, 0.5, 0.5));
    }
}

void AnchorOverlay::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressed_ = to_pixel(event->position());
        now_ = *pressed_;
        update();
    }
}

void AnchorOverlay::mouseMoveEvent(QMouseEvent* event) {
    now_ = to_pixel(event->position());
    if (pressed_) {
        update();
    }
}

void AnchorOverlay::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) {
        return;
    }
    const ScreenRect rect = between(to_pixel(event->position()));
    pressed_.reset();
    update();
    // A click without a drag chooses nothing: the user may try again.
    if (rect.width < 2 || rect.height < 2) {
        return;
    }
    chosen_ = rect;
    emit finishedSignal(true);
}

void AnchorOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        emit finishedSignal(false);
        return;
    }
    QWidget::keyPressEvent(event);
}

namespace {

void write_anchor_png(const ScreenImage& anchor, const QString& path) {
    write_png(QFile::encodeName(path).toStdString(), anchor);
}

} // namespace

std::optional<ScreenImage> choose_anchor(DesktopView& view) {
    if (!view.sees_images()) {
        throw Error("Screen capture not available on this backend");
    }
    const DesktopView::Size size = view.screen_size();
    ScreenImage frozen = view.capture({0, 0, size.width, size.height});
    frozen.scale = view.desktop_scale();
    AnchorOverlay overlay(std::move(frozen));
    QEventLoop loop;
    QObject::connect(&overlay, &AnchorOverlay::finishedSignal, &loop, [&loop] { loop.quit(); });
    overlay.show();
    loop.exec();
    overlay.releaseMouse();
    overlay.releaseKeyboard();
    overlay.hide();
    if (!overlay.chosen()) {
        return std::nullopt;
    }
    return crop(overlay.frozen(), *overlay.chosen());
}

int capture_anchor_to_file(DesktopView& view, const QString& path) {
    const auto status = catch_all("capture", [&] {
        const std::optional<ScreenImage> anchor = choose_anchor(view);
        if (!anchor) {
            spdlog::info("Capture cancelled: nothing written");
            return 1;
        }
        write_anchor_png(*anchor, path);
        spdlog::info("Captured {}x{} pixels at scale {} into '{}'", anchor->width, anchor->height, anchor->scale,
                     path.toStdString());
        return 0;
    });
    return status.value_or(1);
}

void capture_anchor_from_window(QWidget* window, DesktopView* view, const QString& folder, QTextEdit* log) {
    const auto say = [log](const QString& line) {
        if (log != nullptr) {
            log->append(line);
        }
    };
    if (view == nullptr) {
        say(QCoreApplication::translate("UIView", "Screen capture not available on this backend"));
        return;
    }
    // The window steps aside first, so the picture shows what lies under it.
    window->hide();
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
    std::optional<ScreenImage> anchor;
    const bool captured = catch_all("capture", [&] { anchor = choose_anchor(*view); });
    window->show();
    window->raise();
    if (!captured) {
        say(QCoreApplication::translate("UIView", "The screen could not be captured, please check the log file"));
        return;
    }
    if (!anchor) {
        return;
    }
    const QString path = QFileDialog::getSaveFileName(
        window, QCoreApplication::translate("UIView", "Save the anchor image"), QDir(folder).filePath("anchor.png"),
        QCoreApplication::translate("UIView", "PNG images (*.png)"));
    if (path.isEmpty()) {
        return;
    }
    if (catch_all("capture", [&] { write_anchor_png(*anchor, path); })) {
        say(QCoreApplication::translate("UIView", "Anchor image saved: %1").arg(QDir::toNativeSeparators(path)));
    } else {
        say(QCoreApplication::translate("UIView", "The anchor image could not be saved, please check the log file"));
    }
}

} // namespace reprisa
