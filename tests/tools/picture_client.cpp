// A full-screen window that paints the picture of Picture.h, on X or on a
// Wayland compositor (QT_QPA_PLATFORM), for the capture tests. It prints
// "drawn" once it has painted.
#include "Picture.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>

#include <cstdio>

namespace {

class PictureWindow : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override {
        QImage picture(size(), QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x) {
                row[x] = 0xff000000u | reprisa::test::picture_pixel(x, y);
            }
        }
        QPainter(this).drawImage(0, 0, picture);
        if (!told_) {
            told_ = true;
            std::printf("drawn %dx%d\n", width(), height());
            std::fflush(stdout);
        }
    }

private:
    bool told_ = false;
};

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    PictureWindow window;
    window.setFlag(Qt::FramelessWindowHint);
    // Full screen with or without a window manager (an X test may have none).
    window.setGeometry(QGuiApplication::primaryScreen()->geometry());
    window.showFullScreen();
    return app.exec();
}
