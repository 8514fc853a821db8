// A pause holds nothing down: the window's runner plays through the real
// synthesiser into a client on the test's Xvfb, with autorepeat quick, and is
// paused while the script holds a key, a button or a modifier.
#include "runner/WindowRunner.h"
#include "platform/x11/XTestSynthesizer.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "x11/XTestWindow.h"

#include <X11/XKBlib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using namespace reprisa;
using test::SeenEvent;
using test::XTestWindow;
using ::testing::ElementsAreArray;

namespace {

std::string event(const std::string& type, const std::string& action_type, const std::string& action, int delay = 0) {
    return R"({"type": "event", "delay": )" + std::to_string(delay) + R"(, "event_type": ")" + type +
           R"(", "action_type": ")" + action_type + R"(", "action": )" + action + "}";
}
std::string key(const std::string& name, bool down) {
    return event("EK", down ? "key down" : "key up", R"([null, ")" + name + R"(", 0])");
}
// Plays nothing after its delay: the pause asked during it lands on the object after it.
std::string rest(int delay) {
    return event("EM", "mouse move", "[-1, -1]", delay);
}

struct PausePoint {
    const char* name;
    std::vector<std::string> before; // ends with something held
    std::vector<std::string> after;
    // What the client sees, one word per event ("+x" a press of x, "-x" its
    // release, "+1" a press of button 1), and the text it reads.
    std::vector<std::string> seen;
    std::string text;
    friend void PrintTo(const PausePoint& point, std::ostream* out) { *out << point.name; }
};

std::string word(const SeenEvent& e, Display* display) {
    const bool press = e.type == KeyPress || e.type == ButtonPress;
    std::string name;
    if (e.type == KeyPress || e.type == KeyRelease) {
        const char* text = XKeysymToString(XkbKeycodeToKeysym(display, static_cast<KeyCode>(e.code), 0, 0));
        name = text != nullptr ? text : "?";
    } else {
        name = std::to_string(e.code);
    }
    return (press ? "+" : "-") + name;
}

class WindowPause : public ::testing::TestWithParam<PausePoint> {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        window = std::make_unique<XTestWindow>();
        // Repeats begin 400 ms after a press, every 20 ms: a key held through
        // the pause repeats, one held only until the pause begins does not.
        XAutoRepeatOn(window->display());
        ASSERT_TRUE(XkbSetAutoRepeatRate(window->display(), XkbUseCoreKbd, 400, 20));
        XSync(window->display(), False);
        synthesizer = std::make_shared<XTestSynthesizer>();
    }

    // Reads the client until `done` holds for what it has seen.
    bool read_until(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            for (const SeenEvent& e : window->take()) {
                events.push_back(e);
            }
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    std::size_t count(int type) const {
        return static_cast<std::size_t>(
            std::count_if(events.begin(), events.end(), [&](const SeenEvent& e) { return e.type == type; }));
    }
    bool anything_down() const {
        char keys[32];
        XQueryKeymap(window->display(), keys);
        Window root, child;
        int x, y, wx, wy;
        unsigned mask = 0;
        XQueryPointer(window->display(), DefaultRootWindow(window->display()), &root, &child, &x, &y, &wx, &wy, &mask);
        return std::any_of(std::begin(keys), std::end(keys), [](char bits) { return bits != 0; }) ||
               (mask & (Button1Mask | Button2Mask | Button3Mask)) != 0;
    }

    QTemporaryDir folder;
    std::unique_ptr<XTestWindow> window;
    std::shared_ptr<XTestSynthesizer> synthesizer;
    std::vector<SeenEvent> events;
};

TEST_P(WindowPause, ReleasesWhatTheRunHoldsAndPressesItAgainOnResume) {
    const PausePoint& point = GetParam();
    std::string objects;
    for (const std::string& object : point.before) {
        objects += object + ",";
    }
    objects += rest(100);
    for (const std::string& object : point.after) {
        objects += "," + object;
    }
    const QString path = folder.filePath("pause.json5");
    test::write_file(path, test::scripts(objects));
    WindowRunner runner(path, 1);
    runner.playback = {synthesizer, synthesizer->screen_width(), synthesizer->screen_height()};
    runner.start();

    // Paused during the rest, once the client has the press: the pause begins
    // before the object after the rest, with the press still held.
    const std::size_t presses = point.before.size();
    ASSERT_TRUE(read_until([&] { return count(KeyPress) + count(ButtonPress) >= presses; }));
    runner.set_pause();
    ASSERT_TRUE(read_until([&] { return !anything_down(); })) << "nothing was released for the pause";
    read_until([] { return true; }); // the releases, which came before the answer
    const std::size_t seen_at_pause = events.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    read_until([] { return true; });
    EXPECT_EQ(events.size(), seen_at_pause) << "input arrived during the pause";
    EXPECT_FALSE(anything_down()) << "the paused run holds something down";
    ASSERT_TRUE(runner.isRunning());

    runner.resume();
    ASSERT_TRUE(runner.wait(10000));
    synthesizer->sync();
    read_until([] { return true; });
    std::vector<std::string> words;
    for (const SeenEvent& e : events) {
        words.push_back(word(e, window->display()));
    }
    EXPECT_THAT(words, ElementsAreArray(point.seen));
    EXPECT_EQ(XTestWindow::typed(events), point.text);
    EXPECT_FALSE(anything_down());
    EXPECT_FALSE(runner.failed());
}

// A key held at the pause is pressed again on resume, so it types once more,
// as a held key's first repeat would.
INSTANTIATE_TEST_SUITE_P(
    Points, WindowPause,
    ::testing::Values(
        PausePoint{"BetweenAKeysDownAndUp", {key("x", true)}, {key("x", false)}, {"+x", "-x", "+x", "-x"}, "xx"},
        PausePoint{"WithAButtonHeld",
                   {event("EM", "mouse left down", "[100, 100]")},
                   {event("EM", "mouse left up", "[-1, -1]"), key("b", true), key("b", false)},
                   {"+1", "-1", "+1", "-1", "+b", "-b"},
                   "b"},
        // A capital's own Shift goes down with it again.
        PausePoint{"BetweenACapitalsDownAndUp",
                   {key("A", true)},
                   {key("A", false)},
                   {"+Shift_L", "+a", "-Shift_L", "-a", "+Shift_L", "+a", "-Shift_L", "-a"},
                   "AA"},
        PausePoint{"WithAModifierHeld",
                   {key("shift", true)},
                   {key("a", true), key("a", false), key("shift", false)},
                   {"+Shift_L", "-Shift_L", "+Shift_L", "+a", "-a", "-Shift_L"},
                   "A"}),
    [](const ::testing::TestParamInfo<PausePoint>& info) { return std::string(info.param.name); });

} // namespace
