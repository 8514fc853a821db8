#include <gtest/gtest.h>

#include "platform/fake/FakeUinputDevice.h"
#include "platform/uinput/UinputSynthesizer.h"
#include "platform/uinput/XkbLayout.h"
#include "platform/wayland/Compositor.h"
#include "support/TestSupport.h"

#include <linux/input-event-codes.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace reprisa {
namespace {

using namespace std::chrono_literals;
using wayland::Area;

constexpr const char* kSocket = "reprisa-test-0";

// A real compositor for the whole file: weston's X11 backend on the test's
// Xvfb, two outputs side by side at scale 2, on a runtime folder and socket of
// its own. (Weston's headless backend has no seat, so no keymap.) Its keymap is
// the X server's, which the tests set with setxkbmap.
class CompositorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        runtime = new QTemporaryDir();
        ASSERT_TRUE(runtime->isValid());
        QFile::setPermissions(runtime->path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        setenv("XDG_RUNTIME_DIR", runtime->path().toLocal8Bit().constData(), 1);
        setenv("WAYLAND_DISPLAY", kSocket, 1);
        weston = new QProcess();
        weston->setProcessChannelMode(QProcess::MergedChannels);
        weston->start("weston",
                      {"--backend=x11-backend.so", "--use-pixman", "--output-count=2", "--width=640", "--height=480",
                       "--scale=2", "--no-config", "--shell=kiosk-shell.so", QString("--socket=") + kSocket});
        ASSERT_TRUE(weston->waitForStarted(5000)) << "weston (Debian package weston) cannot be started";
        ASSERT_TRUE(wait_until([] { return wayland::probe_compositor().reached; }, 10s))
            << weston->readAll().toStdString();
    }
    static void TearDownTestSuite() {
        weston->terminate();
        if (!weston->waitForFinished(5000)) {
            weston->kill();
            weston->waitForFinished(5000);
        }
        delete weston;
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

    // Sets the X server's layout and waits until the compositor's keymap follows.
    static std::string keymap_for(const std::string& layout, const std::string& name) {
        EXPECT_EQ(test::run_command("setxkbmap -layout " + layout), 0);
        std::string keymap;
        const bool followed = wait_until(
            [&] {
                keymap = wayland::probe_compositor().keymap;
                return !keymap.empty() && uinput::XkbLayout::from_keymap(keymap).name() == name;
            },
            5s);
        EXPECT_TRUE(followed) << "the compositor's keymap is not " << name;
        return keymap;
    }

    static std::string play(const std::string& arguments, const std::string& environment = "") {
        QTemporaryDir folder;
        test::write_file(folder.filePath("t.json5"), test::scripts(""));
        std::string output;
        test::run_command("cd '" + folder.path().toStdString() + "' && env " + environment + " '" + test::kPlayer +
                              "' " + arguments + " t.json5 2>&1",
                          &output);
        return output;
    }

    static inline QTemporaryDir* runtime = nullptr;
    static inline QProcess* weston = nullptr;
};

// The outputs in logical pixels (their modes are 1280x960 each) and their
// union; the player takes that size for its device.
TEST_F(CompositorTest, TheDesktopIsTheUnionOfTheOutputsInLogicalPixels) {
    const wayland::CompositorProbe probe = wayland::probe_compositor();
    ASSERT_TRUE(probe.reached) << probe.why;
    EXPECT_EQ(probe.outputs, (std::vector<Area>{{0, 0, 640, 480}, {640, 0, 640, 480}}));
    EXPECT_EQ(probe.desktop, (Area{0, 0, 1280, 480}));

    const struct {
        std::string arguments;
        std::string line;
    } runs[] = {
        {"--backend uinput", "Input backend: uinput, since --backend uinput; desktop 1280x480 from the compositor's "
                             "outputs"},
        {"", "Input backend: uinput, since the session is Wayland (WAYLAND_DISPLAY=reprisa-test-0); desktop 1280x480"},
        {"--screen 800x600", "desktop 800x600 from --screen"},
    };
    for (const auto& run : runs) {
        const std::string output = play(run.arguments);
        EXPECT_NE(output.find(run.line), std::string::npos) << output;
        // These machines have no /dev/uinput; the run gets that far.
        EXPECT_NE(output.find("Cannot open /dev/uinput"), std::string::npos) << output;
    }
}

// The compositor's keymap types text when no --layout is given: on a German
// one z is KEY_Y, ä KEY_APOSTROPHE and @ AltGr+Q.
TEST_F(CompositorTest, TypedTextGoesThroughTheCompositorsKeymap) {
    const std::string keymap = keymap_for("de", "German");
    uinput::FakeUinputDevice::Record record;
    UinputSynthesizer synthesizer(std::make_unique<uinput::FakeUinputDevice>(record), 1280, 480, "", keymap);
    synthesizer.type_text("zä@");
    std::vector<unsigned> pressed;
    for (const uinput::WrittenEvent& event : record.events) {
        if (event.type == EV_KEY && event.value == 1) {
            pressed.push_back(event.code);
        }
    }
    EXPECT_EQ(pressed, (std::vector<unsigned>{KEY_Y, KEY_APOSTROPHE, KEY_RIGHTALT, KEY_Q}));

    // --layout, the compositor's keymap, XKB_DEFAULT_LAYOUT, "us": the log says which.
    const struct {
        std::string arguments;
        std::string line;
    } runs[] = {
        {"--backend uinput", "Typed text uses the compositor's keymap (German)"},
        {"--backend uinput --layout fr", "Typed text uses the keyboard layout 'fr' from --layout"},
        {"--backend x11", "Input backend: x11, since --backend x11"},
    };
    for (const auto& run : runs) {
        const std::string output = play(run.arguments);
        EXPECT_NE(output.find(run.line), std::string::npos) << output;
    }
    EXPECT_EQ(play("--backend x11").find("Typed text"), std::string::npos) << "X11 types through X's own layout";

    keymap_for("fr", "French");
    EXPECT_NE(play("--backend uinput").find("Typed text uses the compositor's keymap (French)"), std::string::npos);
}

// Without a compositor the size comes from X, and the layout from the
// environment; a compositor that never answers costs the probe's deadline,
// not the program's start (a probe that waited for ever would hang here).
TEST_F(CompositorTest, ACompositorThatIsNotThereOrDoesNotAnswer) {
    const struct {
        std::string environment;
        std::string line;
    } runs[] = {
        {"WAYLAND_DISPLAY=no-such-socket XKB_DEFAULT_LAYOUT=de",
         "Typed text uses the keyboard layout 'de' from XKB_DEFAULT_LAYOUT"},
        {"WAYLAND_DISPLAY=no-such-socket", "desktop 1920x1080 from the X screen"},
        {"-u WAYLAND_DISPLAY -u XKB_DEFAULT_LAYOUT",
         "Typed text uses the keyboard layout 'us': no --layout, compositor keymap or XKB_DEFAULT_LAYOUT"},
    };
    for (const auto& run : runs) {
        const std::string output = play("--backend uinput", run.environment);
        EXPECT_NE(output.find(run.line), std::string::npos) << output;
    }

    // A socket that takes the connection and never says a word.
    const std::string path = runtime->filePath("silent").toStdString();
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    setenv("WAYLAND_DISPLAY", "silent", 1);
    const wayland::CompositorProbe silent = wayland::probe_compositor(300ms);
    setenv("WAYLAND_DISPLAY", kSocket, 1);
    close(listener);
    EXPECT_FALSE(silent.reached);
    EXPECT_EQ(silent.why, "the compositor on 'silent' did not answer in time");

    setenv("WAYLAND_DISPLAY", "no-such-socket", 1);
    const wayland::CompositorProbe absent = wayland::probe_compositor();
    setenv("WAYLAND_DISPLAY", kSocket, 1);
    EXPECT_FALSE(absent.reached);
    EXPECT_EQ(absent.why, "no compositor answers on 'no-such-socket' (No such file or directory)");
}

} // namespace
} // namespace reprisa
