// Pictures through the Screenshot portal, where the compositor offers no
// screencopy: a stand-in of the portal (fake_screenshot_portal.py, with
// dbus-python) on a private session bus answers as xdg-desktop-portal does.
#include <gtest/gtest.h>

#include "Util/Error.h"
#include "input/DesktopView.h"
#include "input/Platform.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>

namespace reprisa {
namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// One private bus for the whole file (libdbus reads the bus's address once a
// process), a stand-in portal on it for each test.
class ScreenshotPortalTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        bus = new QProcess();
        bus->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        bus->start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(bus->waitForStarted(5000)) << "dbus-daemon (Debian package dbus) cannot be started";
        ASSERT_TRUE(bus->waitForReadyRead(5000));
        const std::string address = bus->readLine().trimmed().toStdString();
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        // No compositor: the picture's pixels are the desktop's.
        setenv("WAYLAND_DISPLAY", "reprisa-no-such-compositor", 1);
    }
    static void TearDownTestSuite() {
        bus->kill();
        bus->waitForFinished(5000);
        delete bus;
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        unsetenv("WAYLAND_DISPLAY");
    }
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    void TearDown() override {
        portal.kill();
        portal.waitForFinished(5000);
    }

    void start_portal(const char* response) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("FAKE_PORTAL_RESPONSE", response);
        portal.setProcessEnvironment(environment);
        portal.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        portal.start("/usr/bin/python3", {REPRISA_TEST_DATA "/../wayland/fake_screenshot_portal.py", folder.path(),
                                          QString::number(kWidth), QString::number(kHeight)});
        ASSERT_TRUE(portal.waitForReadyRead(10000)) << "the stand-in portal did not start (python3-dbus, python3-gi)";
    }

    std::shared_ptr<DesktopView> wayland_view() {
        InputOptions options;
        options.backend = BackendKind::uinput;
        options.screen_width = kWidth;
        options.screen_height = kHeight;
        options.layout = "us";
        return configure_input(options).create_desktop_view();
    }

    static inline QProcess* bus = nullptr;
    QTemporaryDir folder;
    QProcess portal;
};

TEST_F(ScreenshotPortalTest, RegionIsCutFromThePortalsPicture) {
    start_portal("0");
    auto log = test::capture_log();
    const auto view = wayland_view();
    ASSERT_TRUE(view->sees_images());
    const ScreenRect region{10, 5, 20, 30};
    for (int shot = 0; shot < 2; ++shot) {
        const ScreenImage image = view->capture(region);
        ASSERT_EQ(image.width, 20);
        ASSERT_EQ(image.height, 30);
        int wrong = 0;
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                const std::uint8_t* pixel = &image.bgra[(std::size_t(y) * image.width + x) * 4];
                const int px = region.x + x;
                const int py = region.y + y;
                wrong += pixel[2] != (px & 255) || pixel[1] != (py & 255) || pixel[0] != ((px + py) & 255) ||
                         pixel[3] != 255;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    EXPECT_EQ(log->count("Screen capture: the Screenshot portal of xdg-desktop-portal"), 1u);
    // The portal's files in a temporary folder are removed once read.
    EXPECT_TRUE(QDir(folder.path()).entryList({"shot*.png"}).isEmpty());
}

TEST_F(ScreenshotPortalTest, RefusedScreenshotIsAnError) {
    start_portal("1");
    const auto view = wayland_view();
    try {
        view->capture({0, 0, 8, 8});
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find("the user cancelled it"), std::string::npos) << error.what();
    }
}

} // namespace
} // namespace reprisa
