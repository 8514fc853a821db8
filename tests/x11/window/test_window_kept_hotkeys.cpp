// Hotkeys are kept from the focused application: the real window and the real
// player on the test's Xvfb, a client of the test's own that has the focus and
// notes every key it is given, and keys that another client injects, with each
// combination of the lock keys on.
#include "Recorder/Recorder.h"
#include "Recorder/globals.h"
#include "Util/Json5.h"
#include "Util/Paths.h"
#include "input/Platform.h"
#include "x11/X11Backend.h"
#include "support/TestSupport.h"
#include "support/WindowTest.h"
#include "ui/UIFunc.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// After gtest and Qt: Xlib's macros (None, Bool) clash with their names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <string>
#include <vector>

using namespace reprisa;
using test::process_events_until;
using ::testing::ElementsAre;

namespace {

// A window of its own that takes the focus and notes the keys pressed in it.
class FocusedClient {
public:
    FocusedClient() : display(XOpenDisplay(nullptr)) {
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 10, 200, 100, 0, 0, 0);
        XSelectInput(display, window, KeyPressMask | StructureNotifyMask);
        XMapRaised(display, window);
        XEvent event;
        do {
            XNextEvent(display, &event);
        } while (event.type != MapNotify);
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);
    }
    ~FocusedClient() { XCloseDisplay(display); }

    // The keysym names of the presses given to the window so far; the lock
    // keys are left out.
    std::vector<std::string> presses() {
        XSync(display, False);
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == KeyPress) {
                const char* name = XKeysymToString(XLookupKeysym(&event.xkey, 0));
                const std::string text = name != nullptr ? name : "?";
                if (text != "Caps_Lock" && text != "Num_Lock" && text != "Scroll_Lock") {
                    seen.push_back(text);
                }
            }
        }
        return seen;
    }
    // Waits until `last` has been given; the presses before it are in order.
    std::vector<std::string> presses_until(const std::string& last) {
        QElapsedTimer timer;
        timer.start();
        while ((seen.empty() || seen.back() != last) && timer.elapsed() < 5000) {
            presses();
            QTest::qWait(10);
        }
        std::vector<std::string> result;
        result.swap(seen);
        return result;
    }

private:
    Display* display;
    Window window = 0;
    std::vector<std::string> seen;
};

// Another client's keys, by keysym name, each pressed and released.
class Keyboard {
public:
    Keyboard() : display(XOpenDisplay(nullptr)) {}
    ~Keyboard() { XCloseDisplay(display); }

    void type(const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(name.c_str()));
            ASSERT_NE(code, 0) << name;
            XTestFakeKeyEvent(display, code, True, CurrentTime);
            XTestFakeKeyEvent(display, code, False, CurrentTime);
            XSync(display, False);
        }
    }
    unsigned locked_modifiers() {
        XkbStateRec state{};
        XkbGetState(display, XkbUseCoreKbd, &state);
        return state.locked_mods;
    }
    unsigned modifier_of(const char* name) { return XkbKeysymToModifiers(display, XStringToKeysym(name)); }

private:
    Display* display;
};

// The lock keys in one combination: bit 0 Caps Lock, 1 Num Lock, 2 Scroll Lock.
std::vector<std::string> locks(int combination) {
    std::vector<std::string> names;
    const char* all[] = {"Caps_Lock", "Num_Lock", "Scroll_Lock"};
    for (int bit = 0; bit < 3; ++bit) {
        if ((combination & (1 << bit)) != 0) {
            names.emplace_back(all[bit]);
        }
    }
    return names;
}

std::vector<std::string> recorded_keys(const Json& entries) {
    std::vector<std::string> result;
    for (const Json& entry : entries) {
        result.push_back(entry["action"][1].get<std::string>() + " " + entry["action_type"].get<std::string>());
    }
    return result;
}

TEST(KeptHotkeys, NeverReachTheFocusedClientWhateverLockIsOn) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    set_program_path(folder.filePath("reprisa"));
    qputenv("REPRISA_DATA_ROOT", REPRISA_BINARY_DIR);
    const Backend backend = test::x11_backend();
    PlaybackTarget playback = init_event_front(backend.create_input_synthesizer());
    UIFunc window(qApp, std::move(playback), recorder::init_recorder_front(backend.create_input_listener(), "Linux"));
    FocusedClient client;
    Keyboard keyboard;

    for (int combination = 0; combination < 8; ++combination) {
        const std::vector<std::string> lock_keys = locks(combination);
        SCOPED_TRACE("locks " + std::to_string(combination));
        keyboard.type(lock_keys);
        if ((combination & 1) != 0) {
            EXPECT_NE(keyboard.locked_modifiers() & LockMask, 0u);
        }
        if ((combination & 2) != 0) {
            EXPECT_NE(keyboard.locked_modifiers() & keyboard.modifier_of("Num_Lock"), 0u);
        }
        // F10 records, pauses and resumes; F6 does nothing while recording
        // and F9 ends and saves the recording.
        keyboard.type({"F10"});
        ASSERT_TRUE(process_events_until([&] { return window.state() == RECORDING; }));
        keyboard.type({"a", "F10"});
        ASSERT_TRUE(process_events_until([&] { return window.state() == PAUSE_RECORDING; }));
        keyboard.type({"F10"});
        ASSERT_TRUE(process_events_until([&] { return window.state() == RECORDING; }));
        keyboard.type({"b", "F6", "F9"});
        ASSERT_TRUE(process_events_until([&] { return window.state() == IDLE; }));
        const Json saved = json5::parse(
            test::read_file(folder.filePath("scripts/" + window.ui.choice_script->currentText())))["scripts"];
        EXPECT_THAT(recorded_keys(saved), ElementsAre("a key down", "a key up", "b key down", "b key up"));
        keyboard.type({"c"});
        EXPECT_THAT(client.presses_until("c"), ElementsAre("a", "b", "c"));
        // The locks off again.
        keyboard.type(lock_keys);
    }
    // A new record key is kept in place of the old one, which the client gets
    // again. The last lock keys reach the window first.
    QTest::qWait(300);
    window.ui.hotkey_record->click();
    keyboard.type({"F7"});
    ASSERT_TRUE(process_events_until([&] { return window.state() == IDLE; }));
    EXPECT_EQ(window.ui.hotkey_record->text(), "f7");
    keyboard.type({"F10", "F7"});
    ASSERT_TRUE(process_events_until([&] { return window.state() == RECORDING; }));
    keyboard.type({"F9"});
    ASSERT_TRUE(process_events_until([&] { return window.state() == IDLE; }));
    keyboard.type({"d"});
    // The press that assigned F7 was no hotkey yet; the one that recorded was.
    EXPECT_THAT(client.presses_until("d"), ElementsAre("F7", "F10", "d"));
    window.close();
    // The player of a later test keeps F9 itself.
    window.record_front().keep_hotkeys({});
}

TEST(KeptHotkeys, TheAssignedKeyIsKeptAndTheOldOneFreed) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    FocusedClient client;
    Keyboard keyboard;
    // A key another client holds is listened to, and said once.
    Display* other = XOpenDisplay(nullptr);
    const KeyCode f7 = XKeysymToKeycode(other, XStringToKeysym("F7"));
    XGrabKey(other, f7, AnyModifier, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);
    auto log = test::capture_log();
    auto listener = test::x11_backend().create_input_listener();
    listener->keep_hotkeys({"f7", "f8"});
    listener->keep_hotkeys({"f8", "f7"});
    EXPECT_EQ(log->count("Another program holds the hotkey f7"), 1u);
    keyboard.type({"F8", "x"});
    EXPECT_THAT(client.presses_until("x"), ElementsAre("x"));
    // Another set in place of the first: F8 reaches the client again.
    listener->keep_hotkeys({"ctrl+f5"});
    keyboard.type({"F8", "F5"});
    EXPECT_THAT(client.presses_until("F5"), ElementsAre("F8", "F5"));
    XCloseDisplay(other);
}

TEST(KeptHotkeys, ThePlayersF9NeverReachesTheFocusedClient) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString script = folder.filePath("wait.json5");
    test::write_file(script, R"({scripts: [
        {type: "event", delay: 30000, event_type: "EM", action_type: "mouse move", action: [321, 123]},
    ]})");
    FocusedClient client;
    Keyboard keyboard;
    keyboard.type({"Caps_Lock", "Num_Lock"});
    QProcess player;
    player.setProcessChannelMode(QProcess::MergedChannels);
    player.setWorkingDirectory(folder.path());
    player.start(QString::fromStdString(test::kPlayer), {script});
    ASSERT_TRUE(player.waitForStarted());
    QByteArray output;
    QElapsedTimer timer;
    timer.start();
    // The pass starts once the stop key is kept.
    while (!output.contains("===========0") && timer.elapsed() < 10000 && player.state() != QProcess::NotRunning) {
        player.waitForReadyRead(100);
        output += player.readAll();
    }
    ASSERT_TRUE(output.contains("===========0")) << output.toStdString();
    keyboard.type({"F9"});
    ASSERT_TRUE(player.waitForFinished(5000)) << output.toStdString();
    EXPECT_EQ(player.exitCode(), 0);
    keyboard.type({"x"});
    EXPECT_THAT(client.presses_until("x"), ElementsAre("x"));
    keyboard.type({"Caps_Lock", "Num_Lock"});
}

} // namespace
