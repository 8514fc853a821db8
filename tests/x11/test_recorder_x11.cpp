#include "Recorder/Recorder.h"
#include "Recorder/UniversalRecorder.h"
#include "Recorder/globals.h"
#include "Util/Log.h"
#include "input/Platform.h"
#include "x11/X11Backend.h"
#include "platform/x11/XRecordListener.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Xlib defines macros such as None and Bool, so it comes after Qt and GoogleTest.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace reprisa;
using namespace reprisa::recorder;

namespace {

void reset_latest_time() {
    std::lock_guard lock(recorder_mutex);
    latest_time = -1;
}

bool wait_until(const std::function<bool()>& done, int msecs = 5000) {
    QDeadlineTimer deadline(msecs);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done();
}

void settle(int msecs) {
    wait_until([] { return false; }, msecs);
}

void xdotool(const std::string& arguments) {
    ASSERT_EQ(test::run_command("xdotool " + arguments), 0) << arguments;
}

// Presses keys by keysym on their plain key code, without the modifiers that
// xdotool adds on its own: "Shift_L+a" holds Shift_L around a.
void press_keys(const std::string& sequence) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    std::istringstream words(sequence);
    std::string word;
    while (words >> word) {
        std::vector<KeyCode> held;
        std::istringstream parts(word);
        std::string part;
        while (std::getline(parts, part, '+')) {
            const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(part.c_str()));
            ASSERT_NE(code, 0) << part << " has no key code on this display";
            XTestFakeKeyEvent(display, code, True, CurrentTime);
            held.push_back(code);
        }
        for (auto it = held.rbegin(); it != held.rend(); ++it) {
            XTestFakeKeyEvent(display, *it, False, CurrentTime);
        }
        XSync(display, False);
    }
    XCloseDisplay(display);
}

// What an event shows in a test: action type and the key name or position.
std::string summary(const ScriptEvent& event) {
    if (event.event_type == "EK") {
        return event.action_type.get<std::string>() + " " + event.action[1].get<std::string>();
    }
    return event.action_type.get<std::string>();
}

// The command line's key watch (raw key events, not recording) beside the
// recorder, and what it saw.
struct CommandLineWatch {
    XRecordListener listener;
    UniversalRecorder recorder;
    std::vector<std::string> watched;
    QObject receiver;

    CommandLineWatch() {
        recorder.setuphook(listener, true);
        QObject::connect(&recorder.record_signals(), &RecordSignal::event_signal, &receiver,
                         [this](const ScriptEvent& event) { watched.push_back(summary(event)); });
    }
};

// Input from the private Xvfb, through the front as the program uses it.
class X11Recorder : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ScreenWidth = 1920;
        ScreenHeight = 1080;
        front = init_recorder_front(test::x11_backend().create_input_listener(), "Linux");
        front->setuphook();
    }
    // Its listeners end with the suite, while the display still runs.
    static void TearDownTestSuite() { front.reset(); }

    // One front for the suite: its listeners run from the first test to the last.
    static inline std::shared_ptr<RecorderFront> front;

    void SetUp() override {
        // Let the input of earlier tests pass before anyone listens.
        settle(100);
        mouse_interval_ms = 1;
        reset_latest_time();
        front->set_callback(&context, [this](const ScriptEvent& event) { events.push_back(event); });
        front->set_cursor_pose_change(&context, [this](double x, double y) { positions.emplace_back(x, y); });
    }

    std::vector<std::string> summaries() const {
        std::vector<std::string> out;
        for (const auto& event : events) {
            out.push_back(summary(event));
        }
        return out;
    }

    bool wait_for_events(std::size_t count) {
        return wait_until([&] { return events.size() >= count; });
    }

    QObject context;
    std::vector<ScriptEvent> events;
    std::vector<std::pair<double, double>> positions;
};

} // namespace

TEST_F(X11Recorder, MovesGiveFractionsAndCursorPositions) {
    xdotool("mousemove 960 540");
    ASSERT_TRUE(wait_for_events(1));
    EXPECT_EQ(events[0].event_type, "EM");
    EXPECT_EQ(events[0].action_type, "mouse move");
    EXPECT_EQ(events[0].action, Json::array({0.5, 0.5}));
    EXPECT_EQ(events[0].delay, 0) << "the first input since start";
    ASSERT_TRUE(wait_until([&] { return !positions.empty(); }));
    EXPECT_EQ(positions[0], (std::pair<double, double>{960, 540}));

    xdotool("sleep 0.05 mousemove 480 270");
    ASSERT_TRUE(wait_for_events(2));
    EXPECT_EQ(events[1].action, Json::array({0.25, 0.25}));
    EXPECT_GE(events[1].delay.get<std::int64_t>(), 40);
    ASSERT_TRUE(wait_until([&] { return positions.size() == 2; }));
    EXPECT_EQ(positions[1], (std::pair<double, double>{480, 270}));
}

TEST_F(X11Recorder, MovesInsideTheIntervalAreDroppedButClicksAreNot) {
    mouse_interval_ms = 200;
    xdotool("mousemove 10 10 mousemove 20 20 mousemove 30 30 click 1");
    ASSERT_TRUE(wait_for_events(3));
    settle(200);
    EXPECT_EQ(summaries(), (std::vector<std::string>{"mouse move", "mouse left down", "mouse left up"}));
    EXPECT_EQ(events[1].action, Json::array({30.0 / 1920, 30.0 / 1080}));
    EXPECT_EQ(positions, (std::vector<std::pair<double, double>>{{10, 10}}));
}

TEST_F(X11Recorder, IntervalZeroAcceptsOnlyTheFirstMove) {
    mouse_interval_ms = 0;
    xdotool("mousemove 300 300 sleep 0.05 mousemove 310 310 sleep 0.05 key x");
    ASSERT_TRUE(wait_for_events(3));
    settle(100);
    EXPECT_EQ(summaries(), (std::vector<std::string>{"mouse move", "key down x", "key up x"}));
    EXPECT_EQ(positions.size(), 1u);
}

TEST_F(X11Recorder, ButtonsAndWheel) {
    xdotool("mousemove 192 108 sleep 0.01 click 1 click 2 click 3 click 4 click "
            "5 click 6 click 7 click 8 click 9");
    const std::vector<std::string> expected = {
        "mouse move",       "mouse left down",  "mouse left up",  "mouse middle down",
        "mouse middle up",  "mouse right down", "mouse right up", "mouse wheel up",
        "mouse wheel down", "mouse wheel up",   "mouse wheel up",
    };
    ASSERT_TRUE(wait_for_events(expected.size()));
    settle(200);
    EXPECT_EQ(summaries(), expected) << "side buttons give nothing; one wheel step, one event";
    for (const auto& event : events) {
        EXPECT_EQ(event.action, Json::array({0.1, 0.1})) << summary(event);
    }
    EXPECT_EQ(positions.size(), 1u) << "only moves report the cursor";
}

TEST_F(X11Recorder, KeysAreNamedInThePlayersVocabulary) {
    struct Case {
        const char* keys;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"a", {"key down a", "key up a"}},
        {"Shift_L+a", {"key down shift", "key down A", "key up A", "key up shift"}},
        {"Caps_Lock a Caps_Lock",
         {"key down capslock", "key up capslock", "key down a", "key up a", "key down capslock", "key up capslock"}},
        {"Shift_R+1", {"key down shiftright", "key down !", "key up !", "key up shiftright"}},
        {"Shift_L+Tab", {"key down shift", "key down tab", "key up tab", "key up shift"}},
        // The keypad as Num Lock has it: off, its keys are Home, arrows, Page
        // Down, Delete, Begin (Shift turns them back into digits); on, digits.
        {"5 KP_Home KP_Up KP_Next KP_Delete KP_Begin Shift_L+KP_End",
         {"key down 5", "key up 5", "key down home", "key up home", "key down up", "key up up", "key down pagedown",
          "key up pagedown", "key down delete", "key up delete", "key down begin", "key up begin", "key down shift",
          "key down num1", "key up num1", "key up shift"}},
        {"Num_Lock KP_Home KP_Delete Shift_L+KP_End Num_Lock",
         {"key down numlock", "key up numlock", "key down num7", "key up num7", "key down .", "key up .",
          "key down shift", "key down end", "key up end", "key up shift", "key down numlock", "key up numlock"}},
        {"Prior Next", {"key down pageup", "key up pageup", "key down pagedown", "key up pagedown"}},
        {"F9 F12", {"key down f9", "key up f9", "key down f12", "key up f12"}},
        {"Shift_R Control_R Alt_R",
         {"key down shiftright", "key up shiftright", "key down ctrlright", "key up ctrlright", "key down altright",
          "key up altright"}},
        {"Control_L Alt_L", {"key down ctrl", "key up ctrl", "key down alt", "key up alt"}},
        {"Super_L Super_R", {"key down win", "key up win", "key down cmd_r", "key up cmd_r"}},
        {"space Return Escape BackSpace",
         {"key down space", "key up space", "key down enter", "key up enter", "key down esc", "key up esc",
          "key down backspace", "key up backspace"}},
        {"Print Delete Home End",
         {"key down printscreen", "key up printscreen", "key down delete", "key up delete", "key down home",
          "key up home", "key down end", "key up end"}},
    };
    // The command line's key watch names them alike.
    CommandLineWatch watch;
    std::vector<std::string>& watched = watch.watched;
    for (const Case& c : cases) {
        events.clear();
        watched.clear();
        press_keys(c.keys);
        wait_until([&] { return events.size() >= c.expected.size() && watched.size() >= c.expected.size(); });
        settle(50);
        EXPECT_EQ(summaries(), c.expected) << c.keys;
        EXPECT_EQ(watched, c.expected) << "watched: " << c.keys;
    }
}

TEST_F(X11Recorder, ReleaseKeepsTheNameOfItsPress) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    const KeyCode b = XKeysymToKeycode(display, XK_b);
    XTestFakeKeyEvent(display, shift, True, CurrentTime);
    XTestFakeKeyEvent(display, b, True, CurrentTime);
    XTestFakeKeyEvent(display, shift, False, CurrentTime);
    XTestFakeKeyEvent(display, b, False, CurrentTime);
    XTestFakeKeyEvent(display, b, True, CurrentTime);
    XTestFakeKeyEvent(display, b, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    ASSERT_TRUE(wait_for_events(6));
    EXPECT_EQ(summaries(), (std::vector<std::string>{"key down shift", "key down B", "key up shift", "key up B",
                                                     "key down b", "key up b"}));
}

TEST_F(X11Recorder, KeyCodesAreKeysymsAndKeypadDigitsHaveNone) {
    press_keys("F9 Shift_L+b Num_Lock KP_7 Num_Lock KP_7");
    ASSERT_TRUE(wait_for_events(14));
    settle(50);
    std::vector<Json> codes;
    for (const auto& event : events) {
        if (event.action_type == "key down") {
            codes.push_back(event.action[0]);
            EXPECT_EQ(event.action[2], 0);
            EXPECT_TRUE(event.action[2].is_number_integer());
        }
    }
    // F9, Shift_L, B, Num Lock, keypad 7 as a digit (no code, so that it plays
    // as num7), Num Lock, keypad 7 as Home.
    EXPECT_EQ(codes, (std::vector<Json>{0xffc6, 0xffe1, 0x42, 0xff7f, nullptr, 0xff7f, 0xff95}));
}

TEST_F(X11Recorder, AltGrKeysAreRecordedAsTheirThirdLevelCharacter) {
    // The command line's key watch, started before the layout changes, must
    // take the new map from the server's events as the recorder does.
    CommandLineWatch watch;
    std::vector<std::string>& watched = watch.watched;
    // A layout with a third level; the server's own map, as a user sets it.
    ASSERT_EQ(test::run_command("setxkbmap -layout de"), 0);
    settle(100);
    press_keys("q ISO_Level3_Shift+q ISO_Level3_Shift+e");
    const bool all = wait_for_events(10) && wait_until([&] { return watched.size() >= 10; });
    settle(50);
    ASSERT_EQ(test::run_command("setxkbmap -layout us"), 0);
    ASSERT_TRUE(all) << testing::PrintToString(summaries()) << testing::PrintToString(watched);
    const std::vector<std::string> expected{"key down q", "key up q",      "key down alt_gr", "key down @",
                                            "key up @",   "key up alt_gr", "key down alt_gr", "key down €",
                                            "key up €",   "key up alt_gr"};
    EXPECT_EQ(summaries(), expected);
    EXPECT_EQ(watched, expected);
}

TEST_F(X11Recorder, CommandLineFormRecordsNoMouse) {
    XRecordListener listener;
    UniversalRecorder keyboard_only;
    keyboard_only.setuphook(listener, true);
    std::vector<ScriptEvent> own;
    std::vector<std::pair<double, double>> own_positions;
    QObject receiver;
    QObject::connect(&keyboard_only.record_signals(), &RecordSignal::event_signal, &receiver,
                     [&](const ScriptEvent& event) { own.push_back(event); });
    QObject::connect(&keyboard_only.record_signals(), &RecordSignal::cursor_pos_change, &receiver,
                     [&](double x, double y) { own_positions.emplace_back(x, y); });
    xdotool("mousemove 700 700 click 1 click 4 sleep 0.01 key z");
    ASSERT_TRUE(wait_until([&] { return own.size() >= 2; }));
    settle(100);
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(summary(own[0]), "key down z");
    EXPECT_EQ(summary(own[1]), "key up z");
    EXPECT_TRUE(own_positions.empty());
}

TEST(X11RecorderErrors, NoDisplayIsAClearError) {
    XRecordListener listener(":4242");
    try {
        listener.start_keyboard({[](const ListenerKey&) {}, [](const ListenerKey&) {}});
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_THAT(error.what(), ::testing::HasSubstr("Cannot open display ':4242'"));
    }
}

TEST(X11RecorderErrors, DisplayWithoutRecordIsAClearError) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string fd = std::to_string(fds[1]);
    const pid_t server = fork();
    if (server == 0) {
        close(fds[0]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-extension", "RECORD",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";

    XRecordListener listener(":" + number);
    try {
        listener.start_mouse(
            {[](double, double) {}, [](double, double, ListenerButton, bool) {}, [](double, double, int, int) {}});
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_THAT(error.what(), ::testing::HasSubstr("offers no RECORD extension"));
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
}

// Last, since dispose takes every event receiver away.
TEST_F(X11Recorder, ZzTwoReceiversThenDispose) {
    std::vector<ScriptEvent> second;
    front->set_callback(&context, [&](const ScriptEvent& event) { second.push_back(event); });
    xdotool("mousemove 50 60 sleep 0.01 key q");
    ASSERT_TRUE(wait_until([&] { return events.size() >= 3 && second.size() >= 3; }));
    // The two listeners deliver independently, so only each one's own order holds.
    EXPECT_THAT(summaries(), ::testing::UnorderedElementsAre("mouse move", "key down q", "key up q"));
    // Each receiver is called from the mouse's and the keyboard's thread, so
    // under load the two may see those two in either order.
    ASSERT_EQ(second.size(), 3u);
    std::vector<Json> first_actions;
    std::vector<Json> second_actions;
    for (std::size_t i = 0; i < 3; ++i) {
        first_actions.push_back(events[i].action);
        second_actions.push_back(second[i].action);
    }
    EXPECT_THAT(second_actions, ::testing::UnorderedElementsAreArray(first_actions));

    front->dispose();
    events.clear();
    second.clear();
    positions.clear();
    xdotool("sleep 0.01 mousemove 70 80 key w");
    ASSERT_TRUE(wait_until([&] { return !positions.empty(); }));
    settle(100);
    EXPECT_EQ(positions, (std::vector<std::pair<double, double>>{{70, 80}}));
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(second.empty());
}
