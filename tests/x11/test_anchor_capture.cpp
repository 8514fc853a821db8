// `reprisa --capture OUT.png` on the test's Xvfb, driven by real input through
// XTest (xdotool): a rectangle dragged over a known picture is written as a
// PNG that holds exactly that part of it, and Esc writes nothing.
#include "image/PngFile.h"
#include "input/DesktopView.h"
#include "support/TestSupport.h"
#include "tools/Picture.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace reprisa {
namespace {

using namespace std::chrono_literals;

class AnchorCapture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        client = new QProcess();
        client->setProcessEnvironment(x_environment());
        client->start(REPRISA_BINARY_DIR "/tests/picture_client", QStringList{});
        ASSERT_TRUE(client->waitForStarted(5000));
        ASSERT_TRUE(client->waitForReadyRead(15000)) << "the picture client drew nothing";
    }
    static void TearDownTestSuite() {
        client->kill();
        client->waitForFinished(5000);
        delete client;
    }

    static QProcessEnvironment x_environment() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "xcb");
        return environment;
    }

    // Starts the capture and waits until its overlay is on the screen and has
    // taken the keyboard and the pointer.
    void start_capture(QProcess& capture, const QString& out) {
        capture.setProcessEnvironment(x_environment());
        capture.setProcessChannelMode(QProcess::MergedChannels);
        capture.start(QString::fromStdString(test::kPlayer), {"--capture", out});
        ASSERT_TRUE(capture.waitForStarted(5000));
        bool shown = false;
        for (int i = 0; i < 200 && !shown; ++i) {
            shown = test::run_command("xdotool search --onlyvisible --name '^Reprisa capture$' >/dev/null") == 0;
            if (!shown) {
                QThread::msleep(50);
            }
        }
        ASSERT_TRUE(shown) << "no overlay; the program said: " << capture.readAll().toStdString();
        QThread::msleep(300); // the grabs follow the first paint
    }

    QTemporaryDir folder;
    static inline QProcess* client = nullptr;
};

TEST_F(AnchorCapture, DraggedRectangleIsWrittenAsPng) {
    const QString out = folder.filePath("anchor.png");
    QProcess capture;
    start_capture(capture, out);
    // Press at (100, 50), pass through the middle, let go at (300, 200): the
    // rectangle starts at the press and ends before the release's pixel.
    ASSERT_EQ(test::run_command("xdotool mousemove 100 50 mousedown 1 mousemove 180 120 mousemove 300 200 mouseup 1"),
              0);
    ASSERT_TRUE(capture.waitForFinished(10000)) << capture.readAll().toStdString();
    EXPECT_EQ(capture.exitCode(), 0) << capture.readAll().toStdString();
    const ScreenImage image = read_png(out.toStdString());
    ASSERT_EQ(image.width, 200);
    ASSERT_EQ(image.height, 150);
    EXPECT_EQ(image.scale, 1.0);
    int wrong = 0;
    std::string first;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* pixel = &image.bgra[(std::size_t(y) * image.width + x) * 4];
            const std::uint32_t got = std::uint32_t(pixel[2]) << 16 | std::uint32_t(pixel[1]) << 8 | pixel[0];
            if ((got != test::picture_pixel(100 + x, 50 + y) || pixel[3] != 255) && wrong++ == 0) {
                first = std::to_string(x) + "," + std::to_string(y);
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "first at " << first;
}

// Esc cancels as a dialog's Cancel does: exit status 1, no file.
TEST_F(AnchorCapture, EscapeWritesNothing) {
    const QString out = folder.filePath("cancelled.png");
    QProcess capture;
    start_capture(capture, out);
    ASSERT_EQ(test::run_command("xdotool key Escape"), 0);
    ASSERT_TRUE(capture.waitForFinished(10000));
    EXPECT_EQ(capture.exitCode(), 1);
    EXPECT_FALSE(QFile::exists(out));
}

TEST_F(AnchorCapture, CaptureTakesNoScripts) {
    std::string output;
    EXPECT_EQ(test::run_command(test::kPlayer + " --capture a.png b.json5 2>&1", &output), 2) << output;
    EXPECT_NE(output.find("argument --capture: takes one file name and no scripts"), std::string::npos) << output;
}

} // namespace
} // namespace reprisa
