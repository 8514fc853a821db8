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

#include <QDir>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>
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
        player.start(binary, {"--verbose", path});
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

// A plugin of its own for a stop moment: `code` is its whole file.
void write_plugin(const QString& program_folder, const std::string& code) {
    write_file(QDir(program_folder).filePath("plugins/moment/manifest.json5"),
               "{name: 'moment', version: '1', entry: 'moment.lua', plugin_class: 'Moment'}");
    write_file(QDir(program_folder).filePath("plugins/moment/moment.lua"), code);
}

std::string plugin_functions(const std::string& functions) {
    return "local Moment = PluginInterface:extend()\n"
           "function Moment:register_functions() return {" +
           functions + "} end\nreturn { Moment = Moment }\n";
}

// Every moment a stop may come: each stop ends the run within a bound, with
// the usual status, and with no key held. The stops go out in turn.
TEST_F(StoppingTest, EveryMomentEndsOnAStop) {
    const std::string judge = "{type: 'if', judge: 'run', do: [], else: []},";
    const std::string long_text =
        event("delay: 0, event_type: 'EX', action_type: 'input', action: '" + std::string(1'000'000, 'a') + "'");
    struct Case {
        const char* moment;
        std::string plugin;
        std::string objects;
        const char* shows;
        std::vector<std::string> stops;
        int status;
    };
    const Case cases[] = {
        {"loading a plugin that never ends",
         "print('loading') while true do end",
         kLongWait,
         "loading",
         {"TERM"},
         128 + SIGTERM},
        {"loading a plugin that never ends", "print('loading') while true do end", kLongWait, "loading", {"F9"}, 0},
        {"loading a plugin that allocates without end",
         "print('loading') local t = {} for i = 1, math.huge do t[i] = ('x'):rep(100) .. i end",
         kLongWait,
         "loading",
         {"TERM"},
         128 + SIGTERM},
        {"a command in os.execute",
         plugin_functions("run = function() print('running') os.execute('sleep 29.021') end"),
         kShiftDown + judge,
         "running",
         {"TERM"},
         128 + SIGTERM},
        {"a command read through io.popen",
         plugin_functions("run = function() print('running') io.popen('sleep 29.022; true'):read('a') end"),
         kShiftDown + judge,
         "running",
         {"F9"},
         0},
        {"a setsid child read through io.popen",
         plugin_functions("run = function() print('running') io.popen('setsid sleep 29.023'):read('a') end"),
         kShiftDown + judge,
         "running",
         {"TERM"},
         128 + SIGTERM},
        {"one long C call",
         plugin_functions("run = function() print('running') local s = ('a'):rep(50000) s:gsub('a*a*a*a*a*b', '') end"),
         kShiftDown + judge,
         "running",
         {"TERM", "TERM"},
         128 + SIGTERM},
        {"one long C call",
         plugin_functions("run = function() print('running') local s = ('a'):rep(50000) s:gsub('a*a*a*a*a*b', '') end"),
         kShiftDown + judge,
         "running",
         {"F9", "F9"},
         0},
        {"a long typed text", "", kShiftDown + long_text, "aaaaaaaaaa", {"TERM"}, 128 + SIGTERM},
        {"a wait, stopped by SIGUSR1", "", kShiftDown + kLongWait, "after 30000ms", {"USR1"}, 128 + SIGUSR1},
        {"a wait, stopped by SIGUSR2", "", kShiftDown + kLongWait, "after 30000ms", {"USR2"}, 128 + SIGUSR2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.moment) + ", stopped by " + c.stops.front());
        QDir(folder.filePath("plugins")).removeRecursively();
        if (!c.plugin.empty()) {
            write_plugin(folder.path(), c.plugin);
        }
        output.clear();
        start(script(c.objects), c.shows);
        if (HasFatalFailure()) {
            player.kill();
            player.waitForFinished();
            continue;
        }
        // The moment begins a few instructions after it shows.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        QElapsedTimer stopped;
        stopped.start();
        for (const std::string& stop : c.stops) {
            // Process 0 would be the test's own group.
            if (player.state() == QProcess::NotRunning) {
                break;
            }
            if (stop == "F9") {
                ASSERT_EQ(run_command("xdotool key F9"), 0);
            } else {
                const int number = stop == "TERM" ? SIGTERM : stop == "USR1" ? SIGUSR1 : SIGUSR2;
                kill(static_cast<pid_t>(player.processId()), number);
            }
            // A first stop that the moment cannot see yet.
            player.waitForFinished(300);
        }
        const bool ended = player.state() == QProcess::NotRunning || player.waitForFinished(5000);
        output += player.readAll();
        EXPECT_TRUE(ended) << output.right(2000).toStdString();
        EXPECT_LT(stopped.elapsed(), 4000 + 300 * static_cast<qint64>(c.stops.size()));
        EXPECT_EQ(player.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(player.exitCode(), c.status) << output.right(2000).toStdString();
        EXPECT_EQ(output.contains("Ending at once on a second stop"), c.stops.size() > 1)
            << output.right(1500).toStdString();
        if (!ended) {
            player.kill();
            player.waitForFinished();
        }
        EXPECT_EQ(held_keys(), 0);
        std::string left;
        EXPECT_NE(run_command("pgrep -f 'sleep 29[.]02'", &left), 0) << "a command outlived the run: " << left;
    }
}

// Children that leave the command's process group (or ignore SIGHUP) end with
// the run too: on a stop, on a second stop and at the player's normal end.
TEST_F(StoppingTest, NoChildOfACommandOutlivesTheRun) {
    const char* const forms[] = {"sleep 29.051 &", "setsid sleep 29.052 &", "setsid -f sleep 29.053",
                                 "nohup sleep 29.054 >/dev/null 2>&1 &"};
    struct Ending {
        const char* name;
        const char* then; // Lua after the command has left its child
        std::vector<int> stops;
        int status;
    };
    const Ending endings[] = {
        {"a stop", "os.execute('sleep 29.059')", {SIGTERM}, 128 + SIGTERM},
        {"a second stop", "local s = ('a'):rep(50000) s:gsub('a*a*a*a*a*b', '')", {SIGTERM, SIGTERM}, 128 + SIGTERM},
        {"the run's end", "", {}, 0},
    };
    for (const Ending& ending : endings) {
        for (const char* form : forms) {
            SCOPED_TRACE(std::string(form) + ", then " + ending.name);
            write_plugin(folder.path(), plugin_functions(std::string("run = function() os.execute([[") + form +
                                                         "]]) print('running') " + ending.then + " end"));
            output.clear();
            start(script("{type: 'if', judge: 'run', do: [], else: []},"), "running");
            if (HasFatalFailure()) {
                player.kill();
                player.waitForFinished();
                return;
            }
            for (const int number : ending.stops) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                if (player.state() != QProcess::NotRunning) {
                    kill(static_cast<pid_t>(player.processId()), number);
                }
            }
            finish();
            EXPECT_EQ(player.exitCode(), ending.status) << output.right(2000).toStdString();
            // The guards hear of the player's end from the system, a moment later.
            std::string left;
            for (int attempt = 0; attempt < 100 && run_command("pgrep -f 'sleep 29[.]05'", &left) == 0; ++attempt) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            EXPECT_NE(run_command("pgrep -f 'sleep 29[.]05'", &left), 0) << "a child outlived the run: " << left;
        }
    }
}

// A player killed outright cannot let go of anything, but the commands its
// plugins run still end with it, their own children too.
TEST_F(StoppingTest, ACommandEndsWithAKilledPlayer) {
    write_plugin(folder.path(),
                 plugin_functions("run = function() print('running') os.execute('sleep 29.031; true') end"));
    start(script("{type: 'if', judge: 'run', do: [], else: []},"), "running");
    kill(static_cast<pid_t>(player.processId()), SIGKILL);
    ASSERT_TRUE(player.waitForFinished(5000));
    std::string left;
    for (int attempt = 0; attempt < 50 && run_command("pgrep -f 'sleep 29[.]031'", &left) == 0; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(run_command("pgrep -f 'sleep 29[.]031'", &left), 0) << left;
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
        player.start(binary, {"--verbose", "-rt", "0", path});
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
