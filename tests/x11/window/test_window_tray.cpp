// The tray icon on the test's Xvfb, docked in a tray host that the test owns
// (the _NET_SYSTEM_TRAY_S0 selection): what it shows, its tooltip and menu,
// and closing to it.
#include "Recorder/Recorder.h"
#include "Util/Paths.h"
#include "input/Platform.h"
#include "x11/X11Backend.h"
#include "runner/WindowRunner.h"
#include "support/TestSupport.h"
#include "support/WindowTest.h"
#include "ui/UIFunc.h"

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

// After gtest and Qt: Xlib's macros (None, Bool) clash with their names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <functional>
#include <vector>

using namespace reprisa;
using test::process_events_until;

namespace {

// A system tray as the freedesktop.org protocol has it: it owns the selection,
// says so to every client, and notes each icon that asks to be docked.
class TrayHost {
public:
    TrayHost() : display(XOpenDisplay(nullptr)) {
        const Window root = DefaultRootWindow(display);
        owner = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
        const Atom selection = XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False);
        opcode = XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False);
        XSetSelectionOwner(display, selection, owner, CurrentTime);
        XEvent manager{};
        manager.xclient.type = ClientMessage;
        manager.xclient.window = root;
        manager.xclient.message_type = XInternAtom(display, "MANAGER", False);
        manager.xclient.format = 32;
        manager.xclient.data.l[0] = CurrentTime;
        manager.xclient.data.l[1] = static_cast<long>(selection);
        manager.xclient.data.l[2] = static_cast<long>(owner);
        XSendEvent(display, root, False, StructureNotifyMask, &manager);
        XSync(display, False);
    }
    ~TrayHost() { XCloseDisplay(display); }

    // The icon windows that asked to be docked so far.
    const std::vector<long>& docked() {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            // data.l[1] == 0: SYSTEM_TRAY_REQUEST_DOCK.
            if (event.type == ClientMessage && event.xclient.message_type == opcode && event.xclient.data.l[1] == 0) {
                requests.push_back(event.xclient.data.l[2]);
            }
        }
        return requests;
    }
    void key(const char* name) {
        const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(name));
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XSync(display, False);
    }

private:
    Display* display;
    Window owner = 0;
    Atom opcode = 0;
    std::vector<long> requests;
};

QAction* tray_action(UIFunc& window, const char* text) {
    for (QAction* action : window.tray().menu()->actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

TEST(WindowTray, ShowsTheStateCarriesTheStatusAndClosesToTheTray) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    set_program_path(folder.filePath("reprisa"));
    qputenv("REPRISA_DATA_ROOT", REPRISA_BINARY_DIR);
    qputenv("XDG_DATA_HOME", folder.filePath("data").toUtf8());
    test::write_file(folder.filePath("scripts/long.json5"),
                     test::scripts(test::key_event("shift") + "," + test::key_event("shift", 30000)));
    TrayHost host;
    const Backend backend = test::x11_backend();
    PlaybackTarget playback = init_event_front(backend.create_input_synthesizer());
    UIFunc window(qApp, std::move(playback), recorder::init_recorder_front(backend.create_input_listener(), "Linux"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(process_events_until([&] { return !host.docked().empty(); }));
    EXPECT_TRUE(window.tray().icon()->isVisible());

    std::vector<QImage> shown;
    const auto note_icon = [&] { shown.push_back(window.tray().icon()->icon().pixmap(32, 32).toImage()); };
    note_icon(); // idle
    // The tooltip is the script's name and the whole status line.
    EXPECT_EQ(window.tray().icon()->toolTip(), "Reprisa - long.json5\n" + window.ui.tnumrd->text());
    EXPECT_FALSE(tray_action(window, "Stop")->isEnabled()) << "nothing to stop while idle";

    // The record hotkey, pressed for real: recording, then paused.
    host.key("F10");
    ASSERT_TRUE(process_events_until([&] { return window.state() == RECORDING; }));
    note_icon();
    EXPECT_EQ(window.tray().icon()->toolTip(), "Reprisa - long.json5\n0 actions recorded");
    EXPECT_TRUE(tray_action(window, "Stop")->isEnabled());
    host.key("F10");
    ASSERT_TRUE(process_events_until([&] { return window.state() == PAUSE_RECORDING; }));
    note_icon();
    EXPECT_EQ(window.tray().icon()->toolTip(), "Reprisa - long.json5\nrecord paused");
    tray_action(window, "Stop")->trigger();
    EXPECT_EQ(window.state(), IDLE);

    // Launch/Pause and Stop from the tray's menu.
    QStringList texts;
    for (const QAction* action : window.tray().menu()->actions()) {
        texts << action->text();
    }
    EXPECT_EQ(texts, (QStringList{"Launch/Pause", "Record/Pause", "Stop", "Show window", "Quit"}));
    window.ui.choice_script->setCurrentText("long.json5");
    tray_action(window, "Launch/Pause")->trigger();
    ASSERT_TRUE(process_events_until([&] { return window.ui.tnumrd->text().contains("Looptimes"); }));
    note_icon();
    EXPECT_EQ(window.tray().icon()->toolTip(), "Reprisa - long.json5\n" + window.ui.tnumrd->text());
    EXPECT_TRUE(window.ui.tnumrd->text().startsWith("long.json5 running")) << window.ui.tnumrd->text().toStdString();
    tray_action(window, "Launch/Pause")->trigger();
    EXPECT_EQ(window.state(), PAUSE_RUNNING);
    note_icon();
    tray_action(window, "Stop")->trigger();
    ASSERT_TRUE(window.run().runner()->wait(10000));
    const QString stopped = "Reprisa - long.json5\nbroken";
    process_events_until([&] { return window.tray().icon()->toolTip() == stopped; }, std::chrono::seconds(2));
    EXPECT_EQ(window.tray().icon()->toolTip(), stopped);
    EXPECT_FALSE(tray_action(window, "Stop")->isEnabled());
    // Idle, recording, paused recording, playing and paused playing look different.
    for (std::size_t i = 0; i < shown.size(); ++i) {
        for (std::size_t j = i + 1; j < shown.size(); ++j) {
            EXPECT_NE(shown[i], shown[j]) << i << " " << j;
        }
    }

    // Closing to the tray is a setting; the tray's Quit still quits.
    window.ui.actionCloseToTray->setChecked(true);
    EXPECT_FALSE(window.close());
    EXPECT_FALSE(window.isVisible());
    tray_action(window, "Show window")->trigger();
    EXPECT_TRUE(window.isVisible());
    tray_action(window, "Quit")->trigger();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(QSettings(folder.filePath("config.ini"), QSettings::IniFormat).value("Config/CloseToTray").toBool(),
              true);
    window.ui.actionCloseToTray->setChecked(false);
    window.show();
    EXPECT_TRUE(window.close());
}

} // namespace
