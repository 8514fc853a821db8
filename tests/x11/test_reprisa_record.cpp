// The terminal recorder as a user runs it: real input injected on the test's
// Xvfb, recorded by reprisa-record, played back by reprisa while this test
// listens too.
#include "Event/ScriptEvent.h"
#include "Recorder/UniversalRecorder.h"
#include "Recorder/globals.h"
#include "Util/Json5.h"
#include "platform/linux/InputDevices.h"
#include "platform/x11/XRecordListener.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace reprisa;
using namespace reprisa::recorder;
using reprisa::test::kPlayer;

namespace {

const QString kRecorder = REPRISA_BINARY_DIR "/src/reprisa-record";

// Mouse events by pixel position, keys by name; a move to where the cursor
// already is says nothing (playback moves before every button action).
std::vector<std::string> summary(const std::vector<ScriptEvent>& events) {
    std::vector<std::string> out;
    std::pair<int, int> position{-1, -1};
    for (const auto& event : events) {
        const std::string type = event.action_type.get<std::string>();
        if (event.event_type == "EK") {
            out.push_back(type + " " + event.action[1].get<std::string>());
            continue;
        }
        const std::pair<int, int> at{static_cast<int>(event.action[0].get<double>() * ScreenWidth + 0.5),
                                     static_cast<int>(event.action[1].get<double>() * ScreenHeight + 0.5)};
        if (type == "mouse move" && at == position) {
            continue;
        }
        position = at;
        out.push_back(type + " " + std::to_string(at.first) + "," + std::to_string(at.second));
    }
    return out;
}

class RecordTool : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        ScreenWidth = 1920;
        ScreenHeight = 1080;
        mouse_interval_ms = 20;
        // The listener is destroyed first at exit, so no callback reaches a gone recorder.
        static UniversalRecorder recorder;
        static XRecordListener listener;
        static bool started = false;
        if (!started) {
            recorder.setuphook(listener);
            started = true;
        }
        QObject::connect(&recorder.record_signals(), &RecordSignal::event_signal, &context,
                         [this](const ScriptEvent& event) { seen.push_back(event); });
    }

    void wait(int msecs) {
        QDeadlineTimer deadline(msecs);
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }

    // Starts the recorder and waits for its listening line (-q prints none:
    // then it is given time to start listening).
    void start(QProcess& process, const QStringList& arguments) {
        process.start(kRecorder, arguments);
        ASSERT_TRUE(process.waitForStarted(5000));
        if (arguments.contains("-q")) {
            wait(2000);
            ASSERT_EQ(process.state(), QProcess::Running) << process.readAllStandardError().toStdString();
            return;
        }
        QByteArray out;
        QDeadlineTimer deadline(10000);
        while (!out.contains("Recording") && !deadline.hasExpired() && process.state() == QProcess::Running) {
            process.waitForReadyRead(100);
            out += process.readAllStandardOutput();
        }
        ASSERT_TRUE(out.contains("Recording")) << out.toStdString() << process.readAllStandardError().toStdString();
        wait(100);
    }

    static std::string finish(QProcess& process) {
        EXPECT_TRUE(process.waitForFinished(10000));
        return (process.readAllStandardOutput() + process.readAllStandardError()).toStdString();
    }

    static std::vector<ScriptEvent> events_of(const std::string& document) {
        std::vector<ScriptEvent> events;
        const Json parsed = json5::parse(document);
        for (const Json& entry : parsed.at("scripts")) {
            ScriptEvent event(entry);
            if (event.event_type == "EM") {
                // Fraction texts as numbers, as the listener gives them.
                for (auto& value : event.action) {
                    value = std::stod(value.get<std::string>());
                }
            }
            events.push_back(event);
        }
        return events;
    }

    // The temporary file whose path the output names holds these events; it is removed.
    static void expect_kept_in_temporary_file(const std::string& output, const std::vector<std::string>& events) {
        const std::string marker = "saved to the temporary file ";
        const auto at = output.find(marker);
        ASSERT_NE(at, std::string::npos) << output;
        const QString kept =
            QString::fromStdString(output.substr(at + marker.size(), output.find(" instead", at) - at - marker.size()));
        EXPECT_EQ(summary(events_of(test::read_file(kept))), events);
        QFile::remove(kept);
    }

    QTemporaryDir folder;
    QObject context;
    std::vector<ScriptEvent> seen;
};

} // namespace

TEST_F(RecordTool, RecordingStoppedWithF9PlaysBackTheSamePositionsAndKeys) {
    const QString script = folder.filePath("recorded.json5");
    QProcess process;
    start(process, {"-o", script, "--move-interval", "20"});
    seen.clear();
    ASSERT_EQ(test::run_command("xdotool mousemove 333 777 sleep 0.1 click 1 sleep 0.1 mousemove 1001 13 sleep 0.1 "
                                "click 3 sleep 0.1 mousemove 1919 1079 sleep 0.1 click 4 sleep 0.1 "
                                "key a sleep 0.05 key Prior sleep 0.05 key space sleep 0.05 key F9"),
              0);
    const std::string output = finish(process);
    ASSERT_EQ(process.exitCode(), 0) << output;
    wait(200);
    std::vector<ScriptEvent> original;
    for (const ScriptEvent& event : seen) {
        if (event.event_type != "EK" || event.action[1] != "f9") {
            original.push_back(event);
        }
    }
    const std::string document = test::read_file(script);
    EXPECT_EQ(document.find("f9"), std::string::npos) << "the stop key is not recorded";
    EXPECT_NE(output.find("Saved " + std::to_string(events_of(document).size()) + " events to " + script.toStdString()),
              std::string::npos)
        << output;
    EXPECT_EQ(summary(events_of(document)), summary(original));

    ASSERT_EQ(test::run_command("xdotool mousemove 7 7"), 0);
    wait(200);
    seen.clear();
    std::string played;
    ASSERT_EQ(test::run_command("'" + kPlayer + "' '" + script.toStdString() + "' 2>&1", &played), 0) << played;
    wait(300);
    std::vector<ScriptEvent> replayed(seen.begin(), seen.end());
    EXPECT_EQ(summary(replayed), summary(original)) << played;
}

// Every stop signal of the player saves where asked; INT and TERM end it as
// the stop key does (0), the others with 128+N; a crash leaves the events in
// the journal it names.
TEST_F(RecordTool, SignalsSaveAndAnExistingTargetNeedsForce) {
    const QString script = folder.filePath("signal.json5");
    struct Case {
        int signal;
        bool crash;
    };
    // The last leaves the target for the part below.
    for (const Case& c : {Case{SIGSEGV, true}, Case{SIGABRT, true}, Case{SIGBUS, true}, Case{SIGINT, false},
                          Case{SIGTERM, false}, Case{SIGHUP, false}, Case{SIGUSR1, false}, Case{SIGUSR2, false}}) {
        SCOPED_TRACE(strsignal(c.signal));
        QFile::remove(script);
        QProcess process;
        start(process, {"-o", script, "-q"});
        ASSERT_EQ(test::run_command("xdotool key b"), 0);
        wait(200);
        kill(static_cast<pid_t>(process.processId()), c.signal);
        const std::string output = finish(process);
        const std::vector<std::string> typed{"key down b", "key up b"};
        if (!c.crash) {
            EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << output;
            EXPECT_EQ(process.exitCode(), c.signal == SIGINT || c.signal == SIGTERM ? 0 : 128 + c.signal) << output;
            EXPECT_TRUE(output.empty()) << "-q prints nothing: " << output;
            EXPECT_EQ(summary(events_of(test::read_file(script))), typed);
            continue;
        }
        EXPECT_EQ(process.exitStatus(), QProcess::CrashExit) << output;
        EXPECT_FALSE(QFile::exists(script));
        const std::string marker = "crashed; the events recorded so far are in ";
        const auto at = output.find(marker);
        ASSERT_NE(at, std::string::npos) << output;
        const QString journal =
            QString::fromStdString(output.substr(at + marker.size(), output.find(" (signal", at) - at - marker.size()));
        EXPECT_NE(output.find("(signal " + std::to_string(c.signal) + ")"), std::string::npos) << output;
        EXPECT_EQ(summary(events_of(test::read_file(journal))), typed);
        QFile::remove(journal);
    }

    // The target exists now: refused at once and left as it is, unless --force.
    const std::string before = test::read_file(script);
    QProcess refused;
    refused.start(kRecorder, {"-o", script});
    const std::string output = finish(refused);
    EXPECT_EQ(refused.exitCode(), 1);
    EXPECT_NE(output.find("--force"), std::string::npos) << output;
    EXPECT_EQ(test::read_file(script), before);

    // A key held since before the start (a modifier: no autorepeat): its release is left out.
    ASSERT_EQ(test::run_command("xdotool keydown Control_L"), 0);
    QProcess forced;
    start(forced, {"-o", script, "--force", "--no-moves"});
    ASSERT_EQ(test::run_command("xdotool keyup Control_L mousemove 50 60 sleep 0.3 click 1 sleep 0.1 key F9"), 0);
    const std::string saved = finish(forced);
    EXPECT_NE(saved.find("Saved 2 events to " + script.toStdString() + "\n"), std::string::npos) << saved;
    EXPECT_EQ(summary(events_of(test::read_file(script))),
              (std::vector<std::string>{"mouse left down 50,60", "mouse left up 50,60"}));
    EXPECT_TRUE(QDir(folder.path()).entryList({".*.tmp"}, QDir::Hidden | QDir::Files).isEmpty());
}

TEST_F(RecordTool, AFailedWriteKeepsTheEventsInATemporaryFile) {
    // Root writes through permissions; a folder of /proc takes no files from anyone.
    QString target = "/proc/reprisa-record-test/recorded.json5";
    if (geteuid() != 0) {
        QDir().mkpath(folder.filePath("locked"));
        QFile::setPermissions(folder.filePath("locked"), QFile::ReadOwner | QFile::ExeOwner);
        target = folder.filePath("locked/recorded.json5");
    }
    QProcess process;
    start(process, {"-o", target});
    ASSERT_EQ(test::run_command("xdotool key c sleep 0.05 key F9"), 0);
    const std::string output = finish(process);
    EXPECT_EQ(process.exitCode(), 1) << output;
    EXPECT_NE(output.find("Cannot save the recording"), std::string::npos) << output;
    expect_kept_in_temporary_file(output, {"key down c", "key up c"});
}

TEST_F(RecordTool, ATargetThatAppearsDuringTheRecordingIsNeverReplaced) {
    const QString script = folder.filePath("appeared.json5");
    QProcess process;
    start(process, {"-o", script});
    test::write_file(script, "someone else's");
    ASSERT_EQ(test::run_command("xdotool key d sleep 0.05 key F9"), 0);
    const std::string output = finish(process);
    EXPECT_EQ(process.exitCode(), 1) << output;
    EXPECT_EQ(test::read_file(script), "someone else's");
    expect_kept_in_temporary_file(output, {"key down d", "key up d"});
}

// Ends other than the stop key, SIGINT and SIGTERM: what was recorded is
// saved where asked all the same, and the status says how it ended.
TEST_F(RecordTool, AClosedTerminalOrALostDisplayStillSavesTheRecording) {
    struct Case {
        const char* name;
        bool lose_display;
        int status;
    };
    for (const Case& end : {Case{"SIGHUP", false, 129}, Case{"lost display", true, 1}}) {
        SCOPED_TRACE(end.name);
        test::DoomedXvfb server;
        ASSERT_TRUE(server.started());
        const std::string display = end.lose_display ? server.display() : test::xvfb_display();
        const QString script = folder.filePath(QString(end.name) + ".json5");
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", QString::fromStdString(display));
        process.setProcessEnvironment(environment);
        start(process, {"-o", script});
        ASSERT_EQ(test::run_command("DISPLAY=" + display + " xdotool key e sleep 0.05 key f"), 0);
        wait(300);
        if (end.lose_display) {
            server.kill_now();
        } else {
            kill(static_cast<pid_t>(process.processId()), SIGHUP);
        }
        const std::string output = finish(process);
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << output;
        EXPECT_EQ(process.exitCode(), end.status) << output;
        EXPECT_NE(output.find("Saved 4 events to " + script.toStdString()), std::string::npos) << output;
        EXPECT_EQ(summary(events_of(test::read_file(script))),
                  (std::vector<std::string>{"key down e", "key up e", "key down f", "key up f"}));
        if (end.lose_display) {
            EXPECT_NE(output.find("Lost the connection to display '" + display + "'"), std::string::npos) << output;
        }
    }
}

// --force replaces only a regular file: anything else is refused at start by
// its kind and stays as it was; one that takes the target's place while
// recording is refused at the save, and the events go to a temporary file.
TEST_F(RecordTool, ForceReplacesOnlyARegularFile) {
    const QString fifo = folder.filePath("fifo");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = folder.filePath("link.json5");
    test::write_file(folder.filePath("linked.json5"), "linked");
    ASSERT_TRUE(QFile::link(folder.filePath("linked.json5"), link));
    struct Case {
        QString target;
        std::string kind;
        mode_t type;
    };
    for (const Case& c : {Case{fifo, "is a FIFO", S_IFIFO}, Case{"/dev/null", "is a device", S_IFCHR},
                          Case{link, "is a symbolic link", S_IFLNK}}) {
        SCOPED_TRACE(c.target.toStdString());
        QProcess process;
        process.start(kRecorder, {"-o", c.target, "--force"});
        const std::string output = finish(process);
        EXPECT_EQ(process.exitCode(), 1) << output;
        EXPECT_NE(output.find(c.kind), std::string::npos) << output;
        EXPECT_EQ(output.find("Recording;"), std::string::npos) << output;
        struct stat entry {};
        ASSERT_EQ(lstat(QFile::encodeName(c.target).constData(), &entry), 0);
        EXPECT_EQ(entry.st_mode & S_IFMT, c.type);
    }
    EXPECT_EQ(test::read_file(folder.filePath("linked.json5")), "linked");

    const QString script = folder.filePath("swapped.json5");
    test::write_file(script, "old");
    QProcess process;
    start(process, {"-o", script, "--force"});
    QFile::remove(script);
    ASSERT_EQ(mkfifo(QFile::encodeName(script).constData(), 0600), 0);
    ASSERT_EQ(test::run_command("xdotool key g sleep 0.05 key F9"), 0);
    const std::string output = finish(process);
    EXPECT_EQ(process.exitCode(), 1) << output;
    EXPECT_NE(output.find("is a FIFO"), std::string::npos) << output;
    expect_kept_in_temporary_file(output, {"key down g", "key up g"});
    struct stat entry {};
    ASSERT_EQ(lstat(QFile::encodeName(script).constData(), &entry), 0);
    EXPECT_TRUE(S_ISFIFO(entry.st_mode));
}

// Through the kernel's devices with none to read: an error at once, never a
// recording that hears nothing.
TEST_F(RecordTool, NoInputDeviceToReadIsAnErrorAtOnce) {
    if (input_devices_problem("/dev/input").empty()) {
        GTEST_SKIP() << "this machine has a readable keyboard or mouse";
    }
    const QString script = folder.filePath("nothing.json5");
    QProcess process;
    process.start(kRecorder, {"--backend", "uinput", "--screen", "800x600", "-o", script});
    const std::string output = finish(process);
    EXPECT_EQ(process.exitCode(), 1) << output;
    EXPECT_NE(output.find("No keyboard or mouse to record from: looked for one that can be read among "
                          "/dev/input/event*"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("sudo usermod -aG input $USER"), std::string::npos) << output;
    EXPECT_EQ(output.find("Recording;"), std::string::npos) << output;
    EXPECT_FALSE(QFile::exists(script));
}

TEST_F(RecordTool, ADirectoryTargetIsRefusedAsADirectory) {
    for (const QStringList& arguments :
         {QStringList{"-o", folder.path()}, QStringList{"-o", folder.path(), "--force"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        QProcess process;
        process.start(kRecorder, arguments);
        const std::string output = finish(process);
        EXPECT_EQ(process.exitCode(), 1) << output;
        EXPECT_NE(output.find("is a directory"), std::string::npos) << output;
        EXPECT_EQ(output.find("--force"), std::string::npos) << output;
    }
}

TEST_F(RecordTool, UsageErrors) {
    struct Case {
        QStringList arguments;
        std::string says; // the player's text where it has the option
        bool without_display = false;
    };
    const Case cases[] = {
        {{"--move-interval", "x"}, "argument --move-interval: not a whole number of milliseconds: 'x'"},
        {{"--move-interval", "-5"}, "argument --move-interval: not a whole number of milliseconds: '-5'"},
        {{"--force"}, "--force needs -o"},
        // The recording would never end by a key.
        {{"--stop-key", "escape"}, "argument --stop-key: unknown key name 'escape'"},
        {{"stray"}, "unexpected argument 'stray'"},
        {{"--no-such-option"}, "Unknown option 'no-such-option'"},
        {{"--backend", "wayland"}, "argument --backend: invalid choice: 'wayland' (choose from 'x11', 'uinput')"},
        {{"--backend", ""}, "argument --backend: invalid choice: '' (choose from 'x11', 'uinput')"},
        {{"--backend", "uinput", "--screen", "800x0"}, "argument --screen: must be a size such as 1920x1080: '800x0'"},
        // A layout that cannot be built would name no character key: every one would be lost.
        {{"--backend", "uinput", "--screen", "800x600", "--layout", "zz"},
         "argument --layout: Cannot build the keyboard layout 'zz' with xkbcommon, so character keys cannot be "
         "recorded"},
        {{"--backend", "uinput"},
         "the uinput backend needs the desktop's size, and neither a compositor nor X gives it "
         "(WAYLAND_DISPLAY is not set; DISPLAY is not set): give it with --screen WxH",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QProcess process;
        if (c.without_display) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.remove("DISPLAY");
            environment.remove("WAYLAND_DISPLAY");
            process.setProcessEnvironment(environment);
        }
        process.start(kRecorder, c.arguments);
        const std::string output = finish(process);
        EXPECT_EQ(process.exitCode(), 2) << output;
        EXPECT_NE(output.find("reprisa-record: error: " + c.says), std::string::npos) << output;
    }
}
