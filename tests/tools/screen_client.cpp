// A window for the screen plugin's tests, on the test's X display:
//   screen_client TITLE COLOR [APPEAR_AFTER_MS [NEW_COLOR AFTER_MS]]
// It shows a 300x200 client area filled with COLOR (#rrggbb) once
// APPEAR_AFTER_MS have passed, turns NEW_COLOR AFTER_MS after it is shown,
// and prints "clicked X Y" (in its own coordinates) for each left press.
#include <QApplication>
#include <QColor>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

class Client : public QWidget {
public:
    explicit Client(QColor colour) : colour_(colour) { setFixedSize(300, 200); }
    void set_colour(QColor colour) {
        colour_ = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour_); }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            const QPoint at = event->position().toPoint();
            std::printf("clicked %d %d\n", at.x(), at.y());
            std::fflush(stdout);
        }
    }

private:
    QColor colour_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: screen_client TITLE COLOR [APPEAR_AFTER_MS [NEW_COLOR AFTER_MS]]\n");
        return 2;
    }
    QApplication app(argc, argv);
    Client client{QColor(QString::fromUtf8(argv[2]))};
    client.setWindowTitle(QString::fromUtf8(argv[1]));
    const int appear_after = argc > 3 ? std::atoi(argv[3]) : 0;
    QTimer::singleShot(appear_after, &client, [&] {
        client.show();
        std::printf("shown\n");
        std::fflush(stdout);
        if (argc > 5) {
            QTimer::singleShot(std::atoi(argv[5]), &client,
                               [&] { client.set_colour(QColor(QString::fromUtf8(argv[4]))); });
        }
    });
    return app.exec();
}
