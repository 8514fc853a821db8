#include <gtest/gtest.h>

#include "Util/Error.h"
#include "input/DesktopView.h"
#include "input/Platform.h"
#include "platform/wayland/Screencopy.h"
#include "support/TestSupport.h"
#include "tools/Picture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace reprisa {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSwayUser = "reprisa-sway";

// Pixels of a capture that differ from the client's picture, which fills the
// output from its top-left corner; the first one described in `first`.
int differences(const ScreenImage& image, const ScreenRect& region, std::string* first = nullptr) {
    int wrong = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* pixel = &image.bgra[(std::size_t(y) * image.width + x) * 4];
            const std::uint32_t got = std::uint32_t(pixel[2]) << 16 | std::uint32_t(pixel[1]) << 8 | pixel[0];
            const std::uint32_t want = test::picture_pixel(region.x + x, region.y + y);
            if ((got != want || pixel[3] != 255) && wrong++ == 0 && first != nullptr) {
                char text[96];
                std::snprintf(text, sizeof text, "at %d,%d: %06x, painted %06x", region.x + x, region.y + y,
                              static_cast<unsigned>(got), static_cast<unsigned>(want));
                *first = text;
            }
        }
    }
    return wrong;
}

// sway, headless, with one 1280x720 output and no borders, on a runtime
// folder of its own, and a client that fills the output with a known picture.
// sway refuses to run as root, so as root it runs as a system user made for it.
class ScreencopyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        runtime = new QTemporaryDir();
        ASSERT_TRUE(runtime->isValid());
        const std::string folder = runtime->path().toStdString();
        test::write_file(runtime->path() + "/config", "output HEADLESS-1 resolution 1280x720\n"
                                                      "default_border none\ndefault_floating_border none\n"
                                                      "focus_follows_mouse no\n"
                                                      // No X display: it would take a display number
                                                      // that the X tests running beside may be given.
                                                      "xwayland disable\n");
        std::string as_user;
        if (geteuid() == 0) {
            if (test::run_command(std::string("id ") + kSwayUser + " >/dev/null 2>&1") != 0) {
                ASSERT_EQ(test::run_command(
                              std::string("useradd --system --no-create-home --shell /usr/sbin/nologin ") + kSwayUser),
                          0);
            }
            ASSERT_EQ(test::run_command("chown -R " + std::string(kSwayUser) + " " + folder), 0);
            as_user = std::string("runuser -u ") + kSwayUser + " -- ";
        }
        QFile::setPermissions(runtime->path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        sway = new QProcess();
        sway->setProcessChannelMode(QProcess::MergedChannels);
        sway->start("sh", {"-c", QString::fromStdString(as_user + "env XDG_RUNTIME_DIR=" + folder +
                                                        " WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 "
                                                        "WLR_RENDERER=pixman sway -c " +
                                                        folder + "/config")});
        ASSERT_TRUE(sway->waitForStarted(5000)) << "sway (Debian package sway) cannot be started";
        QString socket;
        ASSERT_TRUE(wait_until(
            [&] {
                const QStringList found = QDir(runtime->path()).entryList({"wayland-*"}, QDir::System);
                for (const QString& name : found) {
                    if (!name.endsWith(".lock")) {
                        socket = name;
                    }
                }
                return !socket.isEmpty();
            },
            15s))
            << sway->readAll().toStdString();
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        setenv("WAYLAND_DISPLAY", socket.toStdString().c_str(), 1);

        client = new QProcess();
        client->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "wayland");
        environment.insert("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
        environment.insert("QT_SCALE_FACTOR", "1");
        client->setProcessEnvironment(environment);
        client->start(REPRISA_BINARY_DIR "/tests/picture_client", QStringList{});
        ASSERT_TRUE(client->waitForStarted(5000));
        ASSERT_TRUE(wait_until([] { return client->canReadLine() || client->waitForReadyRead(100); }, 15s))
            << "the client drew nothing; sway said: " << sway->readAll().toStdString();
    }
    static void TearDownTestSuite() {
        for (QProcess* process : {client, sway}) {
            if (process == nullptr) {
                continue;
            }
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
            delete process;
        }
        client = sway = nullptr;
        // runuser does not hand the stop on to sway: end it by its config's path.
        test::run_command("pkill -TERM -f 'sway -c " + runtime->path().toStdString() + "/config' 2>/dev/null; true");
        unsetenv("WAYLAND_DISPLAY");
        delete runtime;
    }

    static bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    // Captures `region` until it shows the picture (the client's first frame
    // may reach the output a little after it says it drew) or 10 s passed.
    static int settled_differences(DesktopView& view, const ScreenRect& region, std::string* first) {
        int wrong = -1;
        wait_until(
            [&] {
                wrong = differences(view.capture(region), region, first);
                return wrong == 0;
            },
            10s);
        return wrong;
    }

    static inline QTemporaryDir* runtime = nullptr;
    static inline QProcess* sway = nullptr;
    static inline QProcess* client = nullptr;
};

// The view a Wayland session's player gets: its pictures come from
// wlr-screencopy, which the log names once, and equal what the client drew.
TEST_F(ScreencopyTest, WaylandSessionCapturesWhatTheClientDrew) {
    auto log = test::capture_log();
    InputOptions options;
    options.backend = BackendKind::uinput;
    options.screen_width = 1280;
    options.screen_height = 720;
    options.layout = "us";
    const auto view = configure_input(options).create_desktop_view();
    ASSERT_TRUE(view->sees_images());
    EXPECT_EQ(view->desktop_scale(), 1.0);
    struct Case {
        ScreenRect region;
        const char* what;
    };
    for (const Case& c : {Case{{0, 0, 1280, 720}, "the whole output"}, Case{{301, 77, 517, 263}, "a region inside"},
                          Case{{1270, 715, 10, 5}, "the bottom-right corner"}}) {
        std::string first;
        const ScreenImage image = view->capture(c.region);
        ASSERT_EQ(image.width, c.region.width) << c.what;
        ASSERT_EQ(image.height, c.region.height) << c.what;
        EXPECT_EQ(settled_differences(*view, c.region, &first), 0) << c.what << ": first " << first;
    }
    EXPECT_EQ(log->count("Screen capture: wlr-screencopy of the compositor on '"), 1u);
}

// Outside the output the desktop is black; a region larger than any screen
// is refused before anything is asked of the compositor.
TEST_F(ScreencopyTest, RegionsBeyondTheOutput) {
    std::string why_not;
    auto copy = wayland::Screencopy::connect(why_not);
    ASSERT_TRUE(copy) << why_not;
    const ScreenImage image = copy->capture({1278, 0, 4, 1});
    ASSERT_EQ(image.bgra.size(), 16u);
    EXPECT_EQ(image.bgra[8] | image.bgra[9] | image.bgra[10], 0) << "past the right edge";
    EXPECT_EQ(image.bgra[11], 255);
    EXPECT_THROW(copy->capture({0, 0, 70000, 70000}), Error);
    EXPECT_THROW(copy->capture({0, 0, 0, 10}), Error);
}

// Neither a compositor with screencopy nor a portal: the view says so and a
// capture fails with the backend's message.
TEST(WaylandWithoutCapture, NeitherScreencopyNorPortal) {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const std::string saved_display = display != nullptr ? display : "";
    setenv("WAYLAND_DISPLAY", "reprisa-no-such-compositor", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/reprisa-bus", 1);
    auto log = test::capture_log();
    InputOptions options;
    options.backend = BackendKind::uinput;
    options.screen_width = 800;
    options.screen_height = 600;
    options.layout = "us";
    const auto view = configure_input(options).create_desktop_view();
    EXPECT_FALSE(view->sees_images());
    try {
        view->capture({0, 0, 10, 10});
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "Screen capture not available on this backend");
    }
    EXPECT_EQ(log->count("Screen capture not available on this backend: no compositor answers on "
                         "'reprisa-no-such-compositor'"),
              1u);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (saved_display.empty()) {
        unsetenv("WAYLAND_DISPLAY");
    } else {
        setenv("WAYLAND_DISPLAY", saved_display.c_str(), 1);
    }
}

} // namespace
} // namespace reprisa
