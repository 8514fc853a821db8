// The real program in window mode on a private Xvfb, driven by injected XTest
// input: a fresh program folder gets its settings, a recording made with the
// Record and Finish buttons becomes a new script that the player repeats, a
// window closed while recording writes nothing, and a save that fails keeps
// the events until it can be made.
#include "Event/ScriptEvent.h"
#include "Recorder/UniversalRecorder.h"
#include "Recorder/globals.h"
#include "Util/Json5.h"
#include "script/FractionText.h"
#include "platform/x11/XRecordListener.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <memory>
#include <string>
#include <vector>

using namespace reprisa;
using namespace reprisa::recorder;

namespace {

void wait(int msecs) {
    QDeadlineTimer deadline(msecs);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

// A recorded or played event as pixels and key names.
std::string summary(const Json& entry) {
    const std::string type = entry["action_type"].get<std::string>();
    if (entry["event_type"] == "EK") {
        return type + " " + entry["action"][1].get<std::string>();
    }
    const auto pixel = [](const Json& value, int side) {
        const double fraction =
            value.is_string() ? *parse_fraction_text(value.get<std::string>()) : value.get<double>();
        return std::to_string(static_cast<int>(fraction * side + 0.5));
    };
    return type + " " + pixel(entry["action"][0], 1920) + "," + pixel(entry["action"][1], 1080);
}

class WindowRecording : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        ScreenWidth = 1920;
        ScreenHeight = 1080;
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        // Without arguments the player starts the window program beside it.
        for (const char* name : {"reprisa", "reprisa-window"}) {
            ASSERT_TRUE(QFile::copy(QStringLiteral(REPRISA_BINARY_DIR "/src/") + name, folder.filePath(name)));
        }
    }
    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
        XCloseDisplay(display);
    }

    void start() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("REPRISA_DATA_ROOT", REPRISA_BINARY_DIR);
        environment.insert("LC_ALL", "en_US.UTF-8");
        // Where a failed save keeps its events.
        QDir(folder.path()).mkpath("tmp");
        environment.insert("TMPDIR", folder.filePath("tmp"));
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(folder.path());
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(folder.filePath("reprisa"), {});
        ASSERT_TRUE(program.waitForStarted());
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && (window = find_window()) == 0) {
            wait(50);
        }
        ASSERT_NE(window, 0u) << "the window did not appear";
        wait(500);
        Window child = 0;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &origin_x, &origin_y, &child);
        // The Record/Finish button's centre (the command row starts 170 px down).
        record_x = origin_x + 67;
        record_y = origin_y + 190;
    }

    Window find_window() {
        Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (XQueryTree(display, root, &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count && found == 0; ++i) {
                char* name = nullptr;
                XWindowAttributes attributes;
                if (XFetchName(display, children[i], &name) && name != nullptr) {
                    if (std::string(name).rfind("Reprisa", 0) == 0 &&
                        XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable) {
                        found = children[i];
                    }
                    XFree(name);
                }
            }
            XFree(children);
        }
        return found;
    }

    void move(int x, int y) {
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XSync(display, False);
    }
    // A click where the cursor is: XRecord reports a move even to where the
    // cursor already stands, so the caller moves first.
    void click() {
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XSync(display, False);
        wait(40);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
    }
    void type(KeySym keysym) {
        const KeyCode code = XKeysymToKeycode(display, keysym);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XSync(display, False);
        wait(30);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XSync(display, False);
    }
    // What a window manager sends when the user closes the window; the
    // program then ends.
    void close_window() {
        ask_to_close();
        expect_exit();
    }
    void ask_to_close() {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XSync(display, False);
    }
    void expect_exit() {
        ASSERT_TRUE(program.state() == QProcess::NotRunning || program.waitForFinished(10000))
            << program.state() << " " << program.error();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
    }

    // Moves, a click, keys and a move, each well apart so the mouse precision
    // keeps every move; returns what a recording of them holds.
    std::vector<std::string> act() {
        move(500, 400);
        wait(300);
        move(800, 600);
        wait(300);
        click();
        wait(300);
        type(XK_a);
        wait(100);
        type(XK_b);
        wait(300);
        move(1200, 700);
        wait(300);
        return {"mouse move 500,400",
                "mouse move 800,600",
                "mouse left down 800,600",
                "mouse left up 800,600",
                "key down a",
                "key up a",
                "key down b",
                "key up b",
                "mouse move 1200,700"};
    }

    QStringList scripts() const { return QDir(folder.filePath("scripts")).entryList(QDir::Files, QDir::Name); }
    std::vector<std::string> entries(const QString& name) const {
        const Json document = json5::parse(test::read_file(folder.filePath("scripts/" + name)));
        std::vector<std::string> out;
        for (const Json& entry : document["scripts"]) {
            EXPECT_EQ(entry["type"], "event");
            out.push_back(summary(entry));
        }
        return out;
    }
    std::string log_text() const {
        std::string text;
        for (const QString& name : QDir(folder.filePath("logs")).entryList(QDir::Files)) {
            text += test::read_file(folder.filePath("logs/" + name));
        }
        return text;
    }

    QTemporaryDir folder;
    Display* display = nullptr;
    QProcess program;
    Window window = 0;
    int origin_x = 0, origin_y = 0, record_x = 0, record_y = 0;
};

TEST_F(WindowRecording, RecordsIntoANewScriptThatPlaysBack) {
    start();
    QStringList lines = QString::fromStdString(test::read_file(folder.filePath("config.ini"))).split('\n');
    lines.removeAll("");
    lines.sort();
    EXPECT_EQ(lines, (QStringList{"Language=zh-cn", "LoopTimes=1", "Precision=200", "RecordHotKey=f10",
                                  "StartHotKey=f6", "StopHotKey=f9", "Theme=Default", "[Config]"}));
    EXPECT_TRUE(scripts().isEmpty());

    move(record_x, record_y);
    wait(100);
    click();
    wait(400);
    std::vector<std::string> expected = act();
    move(record_x, record_y); // on the way to Finish: recorded
    expected.push_back("mouse move " + std::to_string(record_x) + "," + std::to_string(record_y));
    wait(300);
    click();
    wait(500);

    ASSERT_EQ(scripts().size(), 1);
    const QString name = scripts().first();
    EXPECT_TRUE(QRegularExpression("^\\d{4}_\\d{4}\\.json5$").match(name).hasMatch()) << name.toStdString();
    EXPECT_EQ(entries(name), expected);
    close_window();

    // The player repeats it: the same positions and keys, seen by a listener.
    mouse_interval_ms = 20;
    XRecordListener listener;
    UniversalRecorder recorder;
    QObject context;
    std::vector<std::string> played;
    recorder.setuphook(listener);
    QObject::connect(&recorder.record_signals(), &RecordSignal::event_signal, &context, [&](const ScriptEvent& event) {
        played.push_back(summary(
            Json{{"event_type", event.event_type}, {"action_type", event.action_type}, {"action", event.action}}));
    });
    move(5, 5);
    wait(200);
    played.clear();
    std::string output;
    ASSERT_EQ(test::run_command("cd '" + folder.path().toStdString() + "' && ./reprisa 'scripts/" + name.toStdString() +
                                    "' >/dev/null 2>&1",
                                &output),
              0);
    wait(300);
    // Playback moves the cursor before each button action: a move to where it
    // already is tells nothing.
    std::vector<std::string> distinct;
    for (const std::string& event : played) {
        if (event.rfind("mouse move ", 0) == 0 && !distinct.empty() &&
            distinct.back().substr(distinct.back().rfind(' ')) == event.substr(event.rfind(' '))) {
            continue;
        }
        distinct.push_back(event);
    }
    EXPECT_EQ(distinct, expected);
}

TEST_F(WindowRecording, ClosingDuringARecordingAsksAndReturnSavesIt) {
    start();
    move(record_x, record_y);
    wait(100);
    click();
    wait(400);
    const std::vector<std::string> expected = act();
    ask_to_close();
    // The question is up, over the window: nothing is lost yet.
    EXPECT_FALSE(program.waitForFinished(1000));
    EXPECT_TRUE(scripts().isEmpty());
    // Return takes the default answer, Save; keys while it asks are no part of
    // the recording. The pointer over the window gives the question the keys.
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), attributes.width / 2, attributes.height / 2, &x,
                          &y, &child);
    move(x, y);
    wait(200);
    type(XK_Return);
    expect_exit();
    ASSERT_EQ(scripts().size(), 1);
    std::vector<std::string> saved = entries(scripts().first());
    // The move to the question's place was recorded before it; nothing after.
    ASSERT_GE(saved.size(), expected.size());
    saved.resize(expected.size());
    EXPECT_EQ(saved, expected);
}

TEST_F(WindowRecording, CancellingTheCloseQuestionGoesOnWithoutTheAnswer) {
    start();
    move(record_x, record_y);
    wait(100);
    click();
    wait(400);
    const std::vector<std::string> expected = act();
    ask_to_close();
    wait(500);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), attributes.width / 2, attributes.height / 2, &x,
                          &y, &child);
    move(x, y);
    wait(200);
    // Escape answers Cancel as it goes down; its release comes once the
    // recording runs again, and is no part of it.
    type(XK_Escape);
    wait(300);
    type(XK_c);
    wait(300);
    type(XK_F9);
    QDeadlineTimer deadline(10000);
    while (scripts().isEmpty() && !deadline.hasExpired()) {
        wait(50);
    }
    ASSERT_EQ(scripts().size(), 1);
    std::vector<std::string> saved = entries(scripts().first());
    for (const std::string& entry : saved) {
        EXPECT_EQ(entry.find("esc"), std::string::npos) << entry;
    }
    ASSERT_GE(saved.size(), expected.size() + 2);
    EXPECT_EQ(std::vector<std::string>(saved.end() - 2, saved.end()),
              (std::vector<std::string>{"key down c", "key up c"}));
    saved.resize(expected.size());
    EXPECT_EQ(saved, expected);
    close_window();
}

TEST_F(WindowRecording, AFailedSaveKeepsTheEventsAndSaysWhy) {
    start();
    move(record_x, record_y);
    wait(100);
    click();
    wait(400);
    std::vector<std::string> expected = act();
    // The folder cannot take a file: a plain file stands in its place.
    ASSERT_TRUE(QDir(folder.path()).rename("scripts", "scripts.away"));
    test::write_file(folder.filePath("scripts"), "in the way");
    move(record_x, record_y);
    expected.push_back("mouse move " + std::to_string(record_x) + "," + std::to_string(record_y));
    wait(300);
    click();
    wait(500);

    // Fixed, Finish again (the cursor is still on it) saves the same events.
    ASSERT_TRUE(QFile::remove(folder.filePath("scripts")));
    ASSERT_TRUE(QDir(folder.path()).rename("scripts.away", "scripts"));
    click();
    wait(500);
    ASSERT_EQ(scripts().size(), 1);
    EXPECT_EQ(entries(scripts().first()), expected);
    close_window();
    // The log file is complete once the program has ended.
    EXPECT_THAT(log_text(), ::testing::HasSubstr("Saving the recording failed: Cannot write '"));
    EXPECT_THAT(log_text(), ::testing::HasSubstr("Not a directory"));
    // Meanwhile a temporary file kept them, named in the log.
    const QStringList kept = QDir(folder.filePath("tmp")).entryList({"reprisa-record-*.json5"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_THAT(log_text(), ::testing::HasSubstr("The recording was saved to the temporary file " +
                                                 folder.filePath("tmp/" + kept[0]).toStdString() + " instead"));
    EXPECT_EQ(entries("../tmp/" + kept[0]), expected);
}

} // namespace
