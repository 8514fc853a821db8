// Input injected on Xvfb, recorded by the listener, written as a recording is
// written (fraction texts), played by the real player while the listener
// watches again: the same cursor positions and the same keys come back.
#include "Event/ScriptEvent.h"
#include "Recorder/UniversalRecorder.h"
#include "Recorder/globals.h"
#include "platform/x11/XRecordListener.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <charconv>
#include <string>
#include <vector>

using namespace reprisa;
using namespace reprisa::recorder;

namespace {

// The shortest text that reads back to the same value, always with a decimal point.
std::string fraction_text(double fraction) {
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, fraction).ptr;
    std::string text(buffer, end);
    if (text.find_first_of(".e") == std::string::npos) {
        text += ".0";
    }
    return text + "%";
}

// What a recording shows of one input: mouse events by pixel position, keys by name.
std::string pixel_summary(const ScriptEvent& event) {
    if (event.event_type == "EK") {
        return event.action_type.get<std::string>() + " " + event.action[1].get<std::string>();
    }
    const int x = static_cast<int>(event.action[0].get<double>() * ScreenWidth + 0.5);
    const int y = static_cast<int>(event.action[1].get<double>() * ScreenHeight + 0.5);
    return event.action_type.get<std::string>() + " " + std::to_string(x) + "," + std::to_string(y);
}

// Playback moves the cursor before every button action, so a move to where the
// cursor already is tells nothing; the rest must come back as it was.
std::vector<std::string> played_back(const std::vector<ScriptEvent>& events) {
    std::vector<std::string> out;
    Json position;
    for (const auto& event : events) {
        if (event.action_type == "mouse move" && event.action == position) {
            continue;
        }
        if (event.event_type == "EM") {
            position = event.action;
        }
        out.push_back(pixel_summary(event));
    }
    return out;
}

class RoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        ScreenWidth = 1920;
        ScreenHeight = 1080;
        mouse_interval_ms = 20;
        recorder.setuphook(listener);
        QObject::connect(&recorder.record_signals(), &RecordSignal::event_signal, &context,
                         [this](const ScriptEvent& event) { recorded.push_back(event); });
    }

    void wait(int msecs) {
        QDeadlineTimer deadline(msecs);
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }

    XRecordListener listener;
    UniversalRecorder recorder;
    QObject context;
    std::vector<ScriptEvent> recorded;
};

} // namespace

TEST_F(RoundTrip, PlayedRecordingRepeatsPositionsAndKeys) {
    // Positions whose fractions do not come out even, and keys of several kinds.
    ASSERT_EQ(
        test::run_command(
            "xdotool mousemove 7 7 sleep 0.1 mousemove 333 777 sleep 0.1 click 1 sleep 0.1 "
            "mousemove 1001 13 sleep 0.1 click 3 sleep 0.1 mousemove 1919 1079 sleep 0.1 mousemove 123 39 sleep 0.1 "
            "click 2 sleep 0.1 mousemove 641 359 sleep 0.1 click 4 sleep 0.1 click 5 sleep 0.1 "
            "key a sleep 0.05 key shift+b sleep 0.05 key 5 sleep 0.05 key KP_7 sleep 0.05 "
            "key Prior sleep 0.05 key space sleep 0.05 key Tab"),
        0);
    wait(300);
    ASSERT_GT(recorded.size(), 20u);
    // The first move only put the cursor somewhere known.
    std::vector<ScriptEvent> original(recorded.begin() + 1, recorded.end());

    Json entries = Json::array();
    for (const ScriptEvent& event : original) {
        Json action = event.action;
        if (event.event_type == "EM") {
            action = Json::array({fraction_text(action[0].get<double>()), fraction_text(action[1].get<double>())});
        }
        entries.push_back(Json{{"delay", event.delay},
                               {"event_type", event.event_type},
                               {"action_type", event.action_type},
                               {"action", action},
                               {"type", "event"}});
    }
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString script = folder.filePath("recorded.json5");
    test::write_file(script, Json{{"scripts", entries}}.dump(2));

    ASSERT_EQ(test::run_command("xdotool mousemove 7 7"), 0);
    wait(200);
    recorded.clear();
    std::string output;
    ASSERT_EQ(test::run_command("cd '" + folder.path().toStdString() + "' && " +
                                    "'" REPRISA_BINARY_DIR "/src/reprisa' '" + script.toStdString() + "' 2>&1",
                                &output),
              0)
        << output;
    wait(300);

    EXPECT_EQ(played_back(recorded), played_back(original)) << output;
}

// Keypad keys pressed with Num Lock off come back as the keys they were (Home,
// an arrow, Page Down, Delete, Begin), not as the digits printed on them; with
// Shift held they give digits, and replay as digits while the script holds Shift.
TEST_F(RoundTrip, KeypadKeysWithNumLockOffReplayAsPressed) {
    const std::vector<std::string> expected = {
        "key down home",   "key up home",     "key down up",   "key up up",      "key down pagedown",
        "key up pagedown", "key down delete", "key up delete", "key down begin", "key up begin",
        "key down shift",  "key down num1",   "key up num1",   "key up shift"};
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    for (const KeySym keysym : {XK_KP_Home, XK_KP_Up, XK_KP_Next, XK_KP_Delete, XK_KP_Begin}) {
        const KeyCode code = XKeysymToKeycode(display, keysym);
        ASSERT_NE(code, 0);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
    }
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    const KeyCode end = XKeysymToKeycode(display, XK_KP_End);
    XTestFakeKeyEvent(display, shift, True, CurrentTime);
    XTestFakeKeyEvent(display, end, True, CurrentTime);
    XTestFakeKeyEvent(display, end, False, CurrentTime);
    XTestFakeKeyEvent(display, shift, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    wait(300);
    std::vector<std::string> names;
    Json entries = Json::array();
    for (const ScriptEvent& event : recorded) {
        names.push_back(pixel_summary(event));
        entries.push_back(Json{{"delay", event.delay},
                               {"event_type", event.event_type},
                               {"action_type", event.action_type},
                               {"action", event.action},
                               {"type", "event"}});
    }
    ASSERT_EQ(names, expected);

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString script = folder.filePath("keypad.json5");
    test::write_file(script, Json{{"scripts", entries}}.dump(2));
    recorded.clear();
    std::string output;
    ASSERT_EQ(test::run_command("'" REPRISA_BINARY_DIR "/src/reprisa' '" + script.toStdString() + "' 2>&1", &output), 0)
        << output;
    wait(300);
    names.clear();
    for (const ScriptEvent& event : recorded) {
        names.push_back(pixel_summary(event));
    }
    EXPECT_EQ(names, expected) << output;
}
