// Ways a command-line run ends early: signals, a plugin that never returns,
// a reader that goes away. Whatever ends it, no key stays held.
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) clash with its names.
#include "x11/Pointer.h"

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using reprisa::test::DoomedXvfb;
using reprisa::test::pointer;
using reprisa::test::run_command;
using reprisa::test::write_file;

namespace {

std::string event(const std::string& fields) {
    return "{type: 'event', " + fields + "},";
}
const std::string kShiftDown = event("delay: 0, event_type: 'EK', action_type: 'key down', action: [null, 'shift', 0]");
const std::string kLongWait = event("delay: 30000, event_type: 'EM', action_type: 'mouse move', action: [321, 123]");

// Keys the server holds down, as any client sees them.
int held_keys() {
    Display* display = XOpenDisplay(nullptr);
    char keys[32];
    XQueryKeymap(display, keys);
    XCloseDisplay(display);
    int held = 0;
    for (char byte : keys) {
        held += __builtin_popcount(static_cast<unsigned char>(byte));
    }
    return held;
}

// A program folder of its own (a copy of the binary) with one plugin whose
// judge never returns.
class StoppingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        binary = folder.filePath("reprisa");
        ASSERT_TRUE(QFile::copy(REPRISA_BINARY_DIR "/src/reprisa", binary));
        QFile::setPermissions(binary, QFile::permissions(binary) | QFileDevice::ExeOwner);
        write_file(folder.filePath("plugins/spin/manifest.json5"),
                   "{name: 'spin', version: '1', entry: 'spin.lua', plugin_class: 'Spin'}");
        write_file(folder.filePath("plugins/spin/spin.lua"), R"(
local Spin = PluginInterface:extend()
function Spin:register_functions()
    return { spin = function(node) print("spinning") while true do end end }
end
return { Spin = Spin }
)");
        ASSERT_EQ(held_keys(), 0);
    }

    QString script(const std::string& objects) {
        const QString path = folder.filePath("script.json5");
        write_file(path, "{scripts: [" + objects + "]}");
        return path;
    }

    // Starts the player and reads its output until `text` shows.
    void start(const QString& path, const QByteArray& text) {
        player.setProcessChannelMode(QProcess::MergedChannels);
        player.setWorkingDirectory(folder.path());
        player.start(binary, {path});
        ASSERT_TRUE(player.waitForStarted());
        QElapsedTimer timer;
        timer.start();
        while (!output.contains(text) && timer.elapsed() < 10000 && player.state() != QProcess::NotRunning) {
            player.waitForReadyRead(50);
            output += player.readAll();
        }
        ASSERT_TRUE(output.contains(text)) << output.toStdString();
    }

    // Waits for the end; gives the time it took.
    qint64 finish() {
        QElapsedTimer timer;
        timer.start();
        EXPECT_TRUE(player.waitForFinished(5000)) << output.toStdString();
        output += player.readAll();
        return timer.elapsed();
    }

    QTemporaryDir folder;
    QString binary;
    QProcess player;
    QByteArray output;
};

TEST_F(StoppingTest, SignalsStopAWaitLikeF9AndReleaseHeldKeys) {
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(number);
        output.clear();
        ASSERT_EQ(run_command("xdotool mousemove 5 5"), 0);
        start(script(kShiftDown + kLongWait +
                     event("delay: 0, event_type: 'EM', action_type: 'mouse move', "
                           "action: [700, 700]")),
              "mouse move at [321, 123] after 30000ms");
        ASSERT_GT(held_keys(), 0) << "Shift is held while the run waits";
        kill(static_cast<pid_t>(player.processId()), number);
        EXPECT_LT(finish(), 3000);
        EXPECT_EQ(player.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(player.exitCode(), 128 + number) << output.toStdString();
        EXPECT_TRUE(output.contains("Stop Running thread")) << output.toStdString();
        EXPECT_EQ(held_keys(), 0);
        EXPECT_EQ(pointer(), std::make_pair(321, 123)) << "the cut-short event plays, the next one does not";
    }
}

TEST_F(StoppingTest, ASignalOrF9EndsAPluginThatNeverReturns) {
    const std::string spin = "{type: 'if', judge: 'spin', do: [], else: []},";
    struct Case {
        const char* how;
        int status;
    };
    for (const Case& c : {Case{"SIGTERM", 128 + SIGTERM}, Case{"F9", 0}}) {
        SCOPED_TRACE(c.how);
        output.clear();
        start(script(kShiftDown + spin), "spinning");
        if (c.status == 0) {
            ASSERT_EQ(run_command("xdotool key F9"), 0);
        } else {
            kill(static_cast<pid_t>(player.processId()), SIGTERM);
        }
        EXPECT_LT(finish(), 3000);
        EXPECT_EQ(player.exitCode(), c.status) << output.toStdString();
        EXPECT_TRUE(output.contains("Plugin function 'spin' stopped")) << output.toStdString();
        EXPECT_FALSE(output.contains("failed")) << "a stop is no plugin error: " << output.toStdString();
        EXPECT_EQ(held_keys(), 0);
    }
}

// `reprisa x | head -1`: the reader leaves after one line; the run plays on
// to its end and lets go of its keys.
TEST_F(StoppingTest, AClosedStandardOutputDoesNotStopTheRun) {
    ASSERT_EQ(run_command("xdotool mousemove 5 5"), 0);
    const QString path =
        script(kShiftDown + event("delay: 300, event_type: 'EM', action_type: 'mouse move', action: [50, 60]"));
    std::string first_line;
    const int status = run_command("cd '" + folder.path().toStdString() + "' && bash -c \"set -o pipefail; '" +
                                       binary.toStdString() + "' '" + path.toStdString() + "' | head -1\"",
                                   &first_line);
    EXPECT_EQ(status, 0) << first_line;
    EXPECT_EQ(pointer(), std::make_pair(50, 60));
    EXPECT_EQ(held_keys(), 0);
}

// The server goes away mid-run, while the player sends input and while it
// waits: one ERROR naming the display, status 1, no crash.
TEST_F(StoppingTest, ALostDisplayEndsTheRunWithOneError) {
    const std::string moves = event("delay: 2, event_type: 'EM', action_type: 'mouse move', action: [10, 10]") +
                              event("delay: 2, event_type: 'EM', action_type: 'mouse move', action: [20, 20]");
    for (const std::string& objects : {moves, kLongWait}) {
        SCOPED_TRACE(objects);
        DoomedXvfb server;
        ASSERT_TRUE(server.started());
        output.clear();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", QString::fromStdString(server.display()));
        player.setProcessEnvironment(environment);
        const QString path = script(objects);
        player.setProcessChannelMode(QProcess::MergedChannels);
        player.setWorkingDirectory(folder.path());
        player.start(binary, {"-rt", "0", path});
        ASSERT_TRUE(player.waitForStarted());
        QElapsedTimer timer;
        timer.start();
        while (!output.contains("mouse move at") && timer.elapsed() < 10000) {
            player.waitForReadyRead(50);
            output += player.readAll();
        }
        ASSERT_TRUE(output.contains("mouse move at")) << output.toStdString();
        server.kill_now();
        EXPECT_LT(finish(), 3000);
        EXPECT_EQ(player.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(player.exitCode(), 1) << output.toStdString();
        EXPECT_EQ(output.count("[error]"), 1) << output.toStdString();
        EXPECT_TRUE(output.contains(QByteArray("Lost the connection to display '") +
                                    QByteArray::fromStdString(server.display()) + "'"))
            << output.toStdString();
    }
}

} // namespace
