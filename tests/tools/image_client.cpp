// A full-screen picture for the image and text search tests, on the test's X
// display, above every window (it bypasses the window manager, so its own
// coordinates are the screen's):
//   image_client ANCHOR.png [--busy] [--delay MS] [--scale PERCENT] [--text TEXT] [--seed N]
// It writes the anchor (64 x 64, a transparent frame of 6 pixels) to
// ANCHOR.png, shows a plain or busy background, and after MS milliseconds
// draws the anchor at a random place at PERCENT of its size, its frame filled
// with another colour, and TEXT in large letters elsewhere. It prints
// "picture X Y W H" and "text X Y W H" once they are drawn, and "clicked X Y"
// for each left press.
#include <QApplication>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kSide = 64;
constexpr int kFrame = 6;

QImage anchor() {
    QImage image(kSide, kSide, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect inner(kFrame, kFrame, kSide - 2 * kFrame, kSide - 2 * kFrame);
    QLinearGradient gradient(inner.topLeft(), inner.bottomRight());
    gradient.setColorAt(0, QColor("#1e3a8a"));
    gradient.setColorAt(1, QColor("#38bdf8"));
    painter.fillRect(inner, gradient);
    painter.setBrush(QColor("#facc15"));
    painter.setPen(QPen(QColor("#111111"), 2));
    painter.drawEllipse(QPoint(24, 26), 11, 11);
    painter.setBrush(QColor("#dc2626"));
    painter.drawRect(33, 33, 18, 14);
    painter.setPen(QPen(Qt::white, 3));
    painter.drawLine(10, 52, 54, 10);
    return image;
}

class Client : public QWidget {
public:
    Client(QImage picture, bool busy, quint32 seed) : picture_(std::move(picture)), random_(seed) {
        setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        setGeometry(screen);
        background_ = QImage(screen.size(), QImage::Format_RGB32);
        background_.fill(QColor("#c8c8c8"));
        if (busy) {
            // Many small shapes in many colours, and pieces of the anchor's own
            // colours, so that near-misses exist everywhere.
            QPainter painter(&background_);
            painter.setRenderHint(QPainter::Antialiasing);
            for (int i = 0; i < 6000; ++i) {
                const QColor colour = QColor::fromRgb(random_.generate() | 0xff000000u);
                const QRect box(random_.bounded(screen.width()), random_.bounded(screen.height()),
                                4 + random_.bounded(60), 4 + random_.bounded(40));
                painter.setPen(Qt::NoPen);
                painter.setBrush(colour);
                if (i % 3 == 0) {
                    painter.drawEllipse(box);
                } else {
                    painter.drawRect(box);
                }
            }
            for (int i = 0; i < 200; ++i) {
                painter.drawImage(QRect(random_.bounded(screen.width()), random_.bounded(screen.height()), 20, 20),
                                  picture_, QRect(random_.bounded(40), random_.bounded(40), 20, 20));
            }
        }
    }

    // A place for `size` that lies wholly on the screen, away from `avoid`.
    QRect place(QSize size, QRect avoid = {}) {
        for (;;) {
            const QRect at(random_.bounded(20, width() - size.width() - 20),
                           random_.bounded(20, height() - size.height() - 20), size.width(), size.height());
            if (!at.adjusted(-20, -20, 20, 20).intersects(avoid)) {
                return at;
            }
        }
    }

    void show_picture(int percent) {
        const QRect at = place(QSize(kSide * percent / 100, kSide * percent / 100));
        QPainter painter(&background_);
        // The frame, which the anchor leaves transparent, gets a colour of its own.
        painter.fillRect(at, QColor::fromRgb(random_.generate() | 0xff000000u));
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(at, picture_);
        picture_at_ = at;
        update();
        report("picture", at);
    }

    void show_text(const QString& text) {
        QFont font("DejaVu Sans");
        font.setPixelSize(28);
        const QFontMetrics metrics(font);
        const QRect box = place(QSize(metrics.horizontalAdvance(text) + 20, metrics.height() + 12), picture_at_);
        QPainter painter(&background_);
        painter.fillRect(box, Qt::white);
        painter.setPen(Qt::black);
        painter.setFont(font);
        painter.drawText(box, Qt::AlignCenter, text);
        update();
        report("text", box);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, background_); }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            const QPoint at = event->globalPosition().toPoint();
            std::printf("clicked %d %d\n", at.x(), at.y());
            std::fflush(stdout);
        }
    }

private:
    void report(const char* what, QRect at) {
        // Painted before it is said.
        repaint();
        QTimer::singleShot(100, this, [what, at] {
            std::printf("%s %d %d %d %d\n", what, at.x(), at.y(), at.width(), at.height());
            std::fflush(stdout);
        });
    }

    QImage picture_;
    QImage background_;
    QRandomGenerator random_;
    QRect picture_at_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: image_client ANCHOR.png [--busy] [--delay MS] [--scale PERCENT] [--text TEXT] "
                             "[--seed N]\n");
        return 2;
    }
    QApplication app(argc, argv);
    bool busy = false;
    int delay = 0;
    int percent = 100;
    QString text;
    quint32 seed = QRandomGenerator::global()->generate();
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        const bool has_value = i + 1 < argc;
        if (option == "--busy") {
            busy = true;
        } else if (option == "--delay" && has_value) {
            delay = std::atoi(argv[++i]);
        } else if (option == "--scale" && has_value) {
            percent = std::atoi(argv[++i]);
        } else if (option == "--text" && has_value) {
            text = QString::fromUtf8(argv[++i]);
        } else if (option == "--seed" && has_value) {
            seed = static_cast<quint32>(std::strtoul(argv[++i], nullptr, 10));
        } else {
            std::fprintf(stderr, "image_client: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    const QImage picture = anchor();
    if (!picture.save(QString::fromUtf8(argv[1]), "PNG")) {
        std::fprintf(stderr, "image_client: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("seed %u\n", seed);
    Client client(picture, busy, seed);
    client.show();
    std::printf("shown\n");
    std::fflush(stdout);
    QTimer::singleShot(delay, &client, [&] {
        if (percent > 0) {
            client.show_picture(percent);
        }
        if (!text.isEmpty()) {
            client.show_text(text);
        }
    });
    return app.exec();
}
