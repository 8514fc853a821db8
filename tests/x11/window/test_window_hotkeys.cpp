// The window's hotkeys end to end: the real window on the test's Xvfb, its real
// listeners and synthesiser, and keys and clicks that another client injects.
#include "Event/ScriptEvent.h"
#include "Recorder/Recorder.h"
#include "Recorder/globals.h"
#include "Util/Json5.h"
#include "Util/Paths.h"
#include "runner/WindowRunner.h"
#include "input/Platform.h"
#include "x11/X11Backend.h"
#include "support/TestSupport.h"
#include "support/WindowTest.h"
#include "ui/UIFunc.h"

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// After gtest and Qt: Xlib's macros (None, Bool) clash with their names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <functional>
#include <string>
#include <vector>

using namespace reprisa;
using test::process_events_until;
using ::testing::ElementsAre;

namespace {

// Another client's input, as a user's: keys by keysym ("+F6" down, "-F6" up,
// "F6" both) and clicks at a point of the screen.
class User {
public:
    User() : display(XOpenDisplay(nullptr)) {}
    ~User() { XCloseDisplay(display); }

    void keys(const std::string& sequence) {
        std::string word;
        for (std::size_t start = 0; start <= sequence.size();) {
            const std::size_t end = std::min(sequence.find(' ', start), sequence.size());
            word = sequence.substr(start, end - start);
            start = end + 1;
            if (word.empty()) {
                continue;
            }
            const bool down = word[0] != '-';
            const bool up = word[0] != '+';
            const std::string name = word[0] == '+' || word[0] == '-' ? word.substr(1) : word;
            const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(name.c_str()));
            ASSERT_NE(code, 0) << name;
            if (down) {
                XTestFakeKeyEvent(display, code, True, CurrentTime);
            }
            if (up) {
                XTestFakeKeyEvent(display, code, False, CurrentTime);
            }
            XSync(display, False);
        }
    }
    void click(QPoint at) {
        XTestFakeMotionEvent(display, 0, at.x(), at.y(), CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
    }

private:
    Display* display;
};

std::vector<std::string> key_entries(const Json& entries) {
    std::vector<std::string> result;
    for (const Json& entry : entries) {
        if (entry["event_type"] == "EK") {
            result.push_back(entry["action"][1].get<std::string>() + " " + entry["action_type"].get<std::string>());
        }
    }
    return result;
}

TEST(WindowHotkeys, PlayRecordAndReassignWithRealKeys) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    set_program_path(folder.filePath("reprisa"));
    qputenv("REPRISA_DATA_ROOT", REPRISA_BINARY_DIR);
    // b waits long enough for every hotkey to reach the run during its delay.
    test::write_file(folder.filePath("scripts/demo.json5"), R"({scripts: [
        {type: "event", delay: 0, event_type: "EK", action_type: "key down", action: [0, "a", 0]},
        {type: "event", delay: 0, event_type: "EK", action_type: "key up", action: [0, "a", 0]},
        {type: "event", delay: 30000, event_type: "EK", action_type: "key down", action: [0, "b", 0]},
        {type: "event", delay: 0, event_type: "EK", action_type: "key up", action: [0, "b", 0]},
    ]})");
    const Backend backend = test::x11_backend();
    PlaybackTarget playback = init_event_front(backend.create_input_synthesizer());
    UIFunc window(qApp, std::move(playback), recorder::init_recorder_front(backend.create_input_listener(), "Linux"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    User user;

    // F6 starts the selected script; F6 pauses and resumes it.
    user.keys("F6");
    ASSERT_TRUE(process_events_until(
        [&] { return window.state() == RUNNING && window.ui.tnumrd->text().contains("Looptimes"); }));
    ASSERT_TRUE(process_events_until([&] { return window.ui.textlog->toPlainText().contains("key a up"); }));
    user.keys("F6");
    ASSERT_TRUE(process_events_until([&] { return window.state() == PAUSE_RUNNING; }));
    EXPECT_TRUE(window.run().runner()->eventPause);
    user.keys("F6");
    // The resume cut b's delay short; the run goes on and ends by itself.
    ASSERT_TRUE(process_events_until([&] { return window.state() == IDLE; }));
    EXPECT_FALSE(window.run().runner()->eventPause);
    EXPECT_TRUE(window.ui.textlog->toPlainText().contains("key b up"));
    EXPECT_EQ(window.ui.tnumrd->text(), "finished");

    // F9 stops a run during its delay.
    user.keys("F6");
    ASSERT_TRUE(process_events_until([&] { return window.state() == RUNNING; }));
    ASSERT_TRUE(process_events_until([&] { return window.ui.textlog->toPlainText().contains("key b down"); }));
    user.keys("F9");
    ASSERT_TRUE(process_events_until([&] { return window.state() == IDLE; }));
    ASSERT_TRUE(window.run().runner()->wait(10000));
    QTest::qWait(50);
    EXPECT_EQ(window.ui.tnumrd->text(), "broken");

    // F10 starts, pauses and resumes a recording; F9 ends and saves it.
    user.keys("F10");
    ASSERT_TRUE(process_events_until([&] { return window.state() == RECORDING; }));
    user.keys("x F10");
    ASSERT_TRUE(process_events_until([&] { return window.state() == PAUSE_RECORDING; }));
    user.keys("y F10");
    ASSERT_TRUE(process_events_until([&] { return window.state() == RECORDING; }));
    user.keys("z F9");
    ASSERT_TRUE(process_events_until([&] { return window.state() == IDLE; }));
    const Json saved =
        json5::parse(test::read_file(folder.filePath("scripts/" + window.ui.choice_script->currentText())))["scripts"];
    EXPECT_THAT(key_entries(saved), ElementsAre("x key down", "x key up", "z key down", "z key up"));

    // A combination assigned by clicking its button and pressing the keys.
    user.click(window.ui.hotkey_start->mapToGlobal(window.ui.hotkey_start->rect().center()));
    ASSERT_TRUE(process_events_until([&] { return window.state() == SETTING_HOT_KEYS; }));
    user.keys("+Control_L");
    ASSERT_TRUE(process_events_until([&] { return window.ui.hotkey_start->text() == "ctrl"; }));
    user.keys("F7 -Control_L");
    ASSERT_TRUE(process_events_until([&] { return window.state() == IDLE; }));
    EXPECT_EQ(window.ui.hotkey_start->text(), "ctrl+f7");
    window.settings().config()->sync();
    EXPECT_EQ(QSettings(folder.filePath("config.ini"), QSettings::IniFormat).value("Config/StartHotKey"), "ctrl+f7");
    // F6 alone no longer starts anything; the combination does.
    window.ui.choice_script->setCurrentText("demo.json5");
    user.keys("F6");
    QTest::qWait(200);
    EXPECT_EQ(window.state(), IDLE);
    user.keys("+Control_L F7 -Control_L");
    ASSERT_TRUE(process_events_until([&] { return window.state() == RUNNING; }));
    user.keys("F9");
    ASSERT_TRUE(process_events_until([&] { return window.state() == IDLE; }));
    window.close();
}

} // namespace
