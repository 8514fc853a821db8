// The bundled screen plugin and the X11 desktop view behind it, on the test's
// Xvfb under a real window manager (openbox), with real client windows.
#include "input/DesktopView.h"
#include "input/Platform.h"
#include "x11/X11Backend.h"
#include "Util/Json5.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

using namespace reprisa;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const QString kPluginSource = QDir::cleanPath(REPRISA_TEST_DATA "/../../plugins/screen");
const QString kClient = REPRISA_BINARY_DIR "/tests/screen_client";

class ScreenPlugin : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        window_manager = new QProcess();
        window_manager->start("openbox", {"--sm-disable"});
        ASSERT_TRUE(window_manager->waitForStarted());
        // Ready once it has announced itself on the root window.
        std::string answer;
        for (int i = 0; i < 100 && answer.find("window id") == std::string::npos; ++i) {
            QThread::msleep(50);
            test::run_command("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null", &answer);
        }
        ASSERT_THAT(answer, HasSubstr("window id")) << "openbox did not start";
    }
    static void TearDownTestSuite() {
        window_manager->terminate();
        window_manager->waitForFinished(3000);
        delete window_manager;
        window_manager = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(program.isValid());
        const QString binary = program.filePath("reprisa");
        ASSERT_TRUE(QFile::copy(REPRISA_BINARY_DIR "/src/reprisa", binary));
        QFile::setPermissions(binary, QFile::permissions(binary) | QFileDevice::ExeOwner);
        const QDir source(kPluginSource);
        for (const QString& name : source.entryList(QDir::Files)) {
            test::write_file(program.filePath("plugins/screen/" + name), test::read_file(source.filePath(name)));
        }
    }

    void TearDown() override {
        for (auto& client : clients) {
            client->kill();
            client->waitForFinished(3000);
        }
    }

    QProcess& start_client(const QStringList& arguments) {
        clients.push_back(std::make_unique<QProcess>());
        QProcess& client = *clients.back();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "xcb");
        client.setProcessEnvironment(environment);
        client.start(kClient, arguments);
        EXPECT_TRUE(client.waitForStarted());
        return client;
    }

    // The listed window whose title is `title`, once it is mapped and painted.
    std::optional<WindowInfo> wait_for_window(const std::string& title, int msecs = 10000) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < msecs) {
            for (const WindowInfo& window : view->windows()) {
                if (window.title == title) {
                    QThread::msleep(200); // painted
                    return window;
                }
            }
            QThread::msleep(50);
        }
        return std::nullopt;
    }

    // Plays a script with the player from the program folder; gives its output.
    std::string play(const std::string& script_text, int* status = nullptr) {
        const QString script = program.filePath("script.json5");
        test::write_file(script, script_text);
        std::string output;
        const int code = test::run_command("cd '" + program.path().toStdString() + "' && ./reprisa --verbose '" +
                                               script.toStdString() + "' 2>&1",
                                           &output);
        if (status != nullptr) {
            *status = code;
        }
        return output;
    }

    static std::string clicks(QProcess& client) {
        client.waitForReadyRead(1000);
        return client.readAllStandardOutput().toStdString();
    }

    static inline QProcess* window_manager = nullptr;
    QTemporaryDir program;
    std::vector<std::unique_ptr<QProcess>> clients;
    std::shared_ptr<DesktopView> view = test::x11_backend().create_desktop_view();
};

TEST_F(ScreenPlugin, TheViewListsClientsWithTheirGeometryAndPixelsAndActivatesThem) {
    start_client({"View Red", "#ff0000"});
    start_client({"View Blue", "#0000ff"});
    const auto red = wait_for_window("View Red");
    const auto blue = wait_for_window("View Blue");
    ASSERT_TRUE(red && blue);
    // The client area, without openbox's frame.
    EXPECT_EQ(red->width, 300);
    EXPECT_EQ(red->height, 200);
    EXPECT_FALSE(red->class_name.empty());
    EXPECT_EQ(view->screen_size().width, 1920);

    ASSERT_TRUE(view->activate(red->id));
    QThread::msleep(300);
    const auto active = view->active_window();
    ASSERT_TRUE(active);
    EXPECT_EQ(active->title, "View Red");
    // Raised above the other: its pixels show.
    EXPECT_EQ(rgb_text(view->pixel(red->x + 150, red->y + 100)), "#ff0000");
    ASSERT_TRUE(view->activate(blue->id));
    QThread::msleep(300);
    EXPECT_EQ(view->active_window()->title, "View Blue");
    EXPECT_EQ(rgb_text(view->pixel(blue->x + 1, blue->y + 1)), "#0000ff");
    EXPECT_FALSE(view->activate(0x7fffffff)) << "not a listed window";
}

TEST_F(ScreenPlugin, WaitsForAWindowThatAppearsLaterAndClicksIntoIt) {
    QProcess& client = start_client({"Late Target", "#808080", "2000"});
    QElapsedTimer timer;
    timer.start();
    const std::string output = play(R"({scripts: [
        {type: "if", judge: "wait_window", window: "Late Target", timeout: 10000,
         do: [{type: "custom", call: ["wait_window"], window: "Late", timeout: 1000}],
         else: []},
        {type: "sequence", attach: ["relative_to_window"], window: "Late Target", origin: [0, 0], events: [
            {type: "event", delay: 0, event_type: "EM", action_type: "mouse move", action: [40, 30]},
            {type: "event", delay: 100, event_type: "EM", action_type: "mouse left down", action: [40, 30]},
            {type: "event", delay: 50, event_type: "EM", action_type: "mouse left up", action: [40, 30]},
        ]},
    ]})");
    EXPECT_GE(timer.elapsed(), 1900) << "the judge waited for the window";
    EXPECT_THAT(clicks(client), HasSubstr("clicked 40 30")) << output;
    EXPECT_THAT(output, Not(HasSubstr("[warning]"))) << output;
    EXPECT_THAT(output, Not(HasSubstr("[error]"))) << output;
}

TEST_F(ScreenPlugin, APixelThatChangesColour) {
    start_client({"Signal", "#ff0000", "0", "#00ff00", "1500"});
    const auto window = wait_for_window("Signal");
    ASSERT_TRUE(window);
    view->activate(window->id);
    const std::string at = "[" + std::to_string(window->x + 150) + ", " + std::to_string(window->y + 100) + "]";
    int status = -1;
    const std::string output = play(R"({scripts: [
        {type: "if", judge: "pixel_is", at: )" +
                                        at + R"(, color: "#00ff00", timeout: 8000,
         do: [{type: "custom"}], else: []},
        {type: "if", judge: "pixel_is", at: )" +
                                        at + R"(, color: "#0000fe", tolerance: 1, timeout: 300,
         do: [], else: [{type: "custom"}]},
        {type: "if", judge: "pixel_is", at: )" +
                                        at + R"(, color: "#05fa00", tolerance: 5,
         do: [{type: "event", delay: 0, event_type: "EK", action_type: "key down", action: [null, "shift", 0]},
              {type: "event", delay: 0, event_type: "EK", action_type: "key up", action: [null, "shift", 0]}],
         else: []},
    ]})",
                                    &status);
    EXPECT_EQ(status, 0) << output;
    // The first judge waited for green, the second timed out and says what it saw.
    EXPECT_THAT(output, HasSubstr("pixel_is: waited 300 ms for the pixel at " + std::to_string(window->x + 150) + ", " +
                                  std::to_string(window->y + 100) + " to be #0000fe (tolerance 1); it is #00ff00"))
        << output;
    EXPECT_THAT(output, HasSubstr("key shift up")) << "the third judge is true within its tolerance: " << output;
}

TEST_F(ScreenPlugin, ARecordedClickFollowsItsWindowThatMoved) {
    QProcess& client = start_client({"Mover", "#404040"});
    const auto before = wait_for_window("Mover");
    ASSERT_TRUE(before);
    // Recorded when the window stood at `before`: a click 120, 70 inside it.
    const std::string recorded = R"({scripts: [
        {type: "sequence", attach: ["relative_to_window"], window: "Mover", origin: [)" +
                                 std::to_string(before->x) + ", " + std::to_string(before->y) + R"(], events: [
            {type: "event", delay: 0, event_type: "EM", action_type: "mouse move", action: [)" +
                                 std::to_string(before->x + 120) + ", " + std::to_string(before->y + 70) + R"(]},
            {type: "event", delay: 50, event_type: "EM", action_type: "mouse left down", action: [-1, -1]},
            {type: "event", delay: 50, event_type: "EM", action_type: "mouse left up", action: [-1, -1]},
        ]},
    ]})";
    ASSERT_EQ(test::run_command("xdotool windowmove " + std::to_string(before->id) + " " +
                                std::to_string(before->x + 200) + " " + std::to_string(before->y + 50)),
              0);
    std::optional<WindowInfo> after;
    for (int i = 0; i < 40 && (!after || after->x == before->x); ++i) {
        QThread::msleep(50);
        after = wait_for_window("Mover");
    }
    ASSERT_TRUE(after);
    ASSERT_GE(after->x - before->x, 150) << "the window moved";
    view->activate(after->id);
    QThread::msleep(200);
    const std::string output = play(recorded);
    EXPECT_THAT(clicks(client), HasSubstr("clicked 120 70")) << output;

    // With the window gone the error is logged and the click plays where it was recorded.
    client.kill();
    client.waitForFinished(3000);
    QThread::msleep(300);
    const std::string alone = play(recorded);
    EXPECT_THAT(alone, HasSubstr("relative_to_window: no window titled \"Mover\"")) << alone;
    EXPECT_THAT(alone, HasSubstr("mouse move at [" + std::to_string(before->x + 120))) << alone;
}

TEST_F(ScreenPlugin, ARecordingRelativeToItsWindowReplaysIntoTheMovedWindow) {
    QProcess& client = start_client({"Rec Target", "#606060"});
    const auto before = wait_for_window("Rec Target");
    ASSERT_TRUE(before);
    view->activate(before->id);
    QThread::msleep(300);

    const QString script = program.filePath("recorded.json5");
    QProcess recorder;
    recorder.start(REPRISA_BINARY_DIR "/src/reprisa-record", {"--window-relative", "-o", script});
    ASSERT_TRUE(recorder.waitForStarted());
    QByteArray said;
    for (int i = 0; i < 100 && !said.contains("Recording;"); ++i) {
        recorder.waitForReadyRead(100);
        said += recorder.readAllStandardOutput();
    }
    ASSERT_TRUE(said.contains("Recording;")) << said.toStdString();
    QThread::msleep(300);
    ASSERT_EQ(test::run_command("xdotool mousemove " + std::to_string(before->x + 70) + " " +
                                std::to_string(before->y + 60) + " sleep 0.3 click 1 sleep 0.3 key F9"),
              0);
    ASSERT_TRUE(recorder.waitForFinished(10000));
    ASSERT_EQ(recorder.exitCode(), 0) << recorder.readAllStandardError().toStdString();
    const std::string recorded = test::read_file(script);
    EXPECT_THAT(recorded, HasSubstr("relative_to_window")) << recorded;
    EXPECT_THAT(recorded, HasSubstr("Rec Target")) << recorded;
    ASSERT_THAT(clicks(client), HasSubstr("clicked 70 60")) << "the recorded click itself";

    ASSERT_EQ(test::run_command("xdotool windowmove " + std::to_string(before->id) + " " +
                                std::to_string(before->x + 200) + " " + std::to_string(before->y + 100)),
              0);
    QThread::msleep(500);
    const std::string output = play(recorded);
    EXPECT_THAT(clicks(client), HasSubstr("clicked 70 60")) << output;
}

// Sets a window's _NET_WM_NAME to any bytes, as any client may.
void set_raw_title(std::uint64_t window, const std::string& bytes) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection), 0);
    std::uint32_t atoms[2] = {};
    const char* names[2] = {"_NET_WM_NAME", "UTF8_STRING"};
    for (int i = 0; i < 2; ++i) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(names[i])), names[i]),
            nullptr);
        ASSERT_NE(reply, nullptr);
        atoms[i] = reply->atom;
        std::free(reply);
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<std::uint32_t>(window), atoms[0], atoms[1], 8,
                        static_cast<std::uint32_t>(bytes.size()), bytes.data());
    // A round trip: the server has the change before the view asks.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
}

// A title that is not UTF-8, or that the 4,096-byte cap cuts inside a
// character, still gives a saved recording, with the title as valid UTF-8:
// ill-formed bytes as U+FFFD, the cut before the whole character.
TEST_F(ScreenPlugin, ARecordingRelativeToAWindowOfAnyTitleIsSaved) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string saved;
    };
    const Case cases[] = {
        {"not UTF-8", "Bad \xff\xfe title \xe4\xb8", "Bad \uFFFD\uFFFD title \uFFFD"},
        {"cut inside a character", std::string(4095, 'a') + "\u00e9 and more", std::string(4095, 'a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess& client = start_client({"Title Probe", "#303030"});
        const auto window = wait_for_window("Title Probe");
        ASSERT_TRUE(window);
        set_raw_title(window->id, c.bytes);
        ASSERT_TRUE(wait_for_window(c.saved)) << "the view reads the title as valid UTF-8";
        view->activate(window->id);
        QThread::msleep(300);

        const QString script = program.filePath("titled.json5");
        QFile::remove(script);
        QProcess recorder;
        recorder.start(REPRISA_BINARY_DIR "/src/reprisa-record", {"--window-relative", "-q", "-o", script});
        ASSERT_TRUE(recorder.waitForStarted());
        QThread::msleep(1500);
        ASSERT_EQ(test::run_command("xdotool mousemove " + std::to_string(window->x + 30) + " " +
                                    std::to_string(window->y + 30) + " sleep 0.3 click 1 sleep 0.3 key F9"),
                  0);
        ASSERT_TRUE(recorder.waitForFinished(10000));
        const std::string said = (recorder.readAllStandardOutput() + recorder.readAllStandardError()).toStdString();
        ASSERT_EQ(recorder.exitCode(), 0) << said;
        const Json document = json5::parse(test::read_file(script));
        bool found = false;
        for (const Json& entry : document.at("scripts")) {
            found = found || (entry.value("type", "") == "sequence" && entry.value("window", "") == c.saved);
        }
        EXPECT_TRUE(found) << test::read_file(script).substr(0, 600);
        client.kill();
        client.waitForFinished(3000);
        clients.clear();
    }
}

TEST_F(ScreenPlugin, F9EndsALongWaitAtOnce) {
    const QString script = program.filePath("wait.json5");
    test::write_file(script, R"({scripts: [
        {type: "if", judge: "wait_window", window: "Never There", timeout: 30000, do: [], else: []},
    ]})");
    QProcess player;
    player.setProcessChannelMode(QProcess::MergedChannels);
    player.setWorkingDirectory(program.path());
    player.start(program.filePath("reprisa"), {"--verbose", script});
    ASSERT_TRUE(player.waitForStarted());
    QByteArray output;
    QElapsedTimer timer;
    timer.start();
    while (!output.contains("===========0==============") && timer.elapsed() < 10000) {
        player.waitForReadyRead(100);
        output += player.readAll();
    }
    QThread::msleep(500); // inside the wait
    QElapsedTimer since_f9;
    since_f9.start();
    ASSERT_EQ(test::run_command("xdotool key F9"), 0);
    ASSERT_TRUE(player.waitForFinished(10000));
    // A generous bound against the 30 s wait; bench_screen_plugin measures the figure.
    EXPECT_LT(since_f9.elapsed(), 3000);
    output += player.readAll();
    EXPECT_EQ(player.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains("[warning]")) << "a stop is no failed wait: " << output.toStdString();
}

} // namespace
