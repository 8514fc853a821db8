// The command-line player as a user runs it: the real binary on the test's Xvfb.
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) clash with its names.
#include "x11/Pointer.h"

#include <cstdio>
#include <string>

using reprisa::test::kPlayer;
using reprisa::test::run_command;
using reprisa::test::write_file;

namespace {

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
    }
    void TearDown() override { XCloseDisplay(display); }

    std::string script(const std::string& name, const std::string& objects) {
        const QString path = folder.filePath(QString::fromStdString(name));
        write_file(path, "{scripts: [" + objects + "]}");
        return path.toStdString();
    }

    int play(const std::string& arguments, std::string* output = nullptr) {
        return run_command("cd '" + folder.path().toStdString() + "' && '" + kPlayer + "' " + arguments + " 2>&1",
                           output);
    }

    std::pair<int, int> pointer() { return reprisa::test::pointer(display); }

    QTemporaryDir folder;
    Display* display = nullptr;
};

std::string move(const std::string& position) {
    return R"({type: "event", delay: 0, event_type: "EM", action_type: "mouse move", action: )" + position + "},";
}

} // namespace

TEST_F(PlayerTest, PositionFormsPutTheRealCursorWhereTheyShould) {
    struct Case {
        const char* position;
        std::pair<int, int> expected;
    };
    const Case cases[] = {
        {"[100, 200]", {100, 200}},         {"['0.5%', '0.25%']", {960, 270}}, {"['0.5%abc', '0.3333%']", {960, 359}},
        {"[0x3C0, 0.25]", {960, 270}},      // an integer beside a fraction
        {"['1.0%', '1.0%']", {1919, 1079}}, // the far corner, clamped to the screen by the server
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 5, 5);
        XSync(display, False);
        EXPECT_EQ(play("'" + script("move.json5", move(c.position)) + "'"), 0);
        EXPECT_EQ(pointer(), c.expected);
    }
}

TEST_F(PlayerTest, InvalidPositionPlaysNothingAndTheRunGoesOn) {
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 7, 7);
    XSync(display, False);
    std::string output;
    EXPECT_EQ(play("-rt 2 '" + script("bad.json5", move("[0.5, 0.5]") + move("[300, 300]")) + "'", &output), 1)
        << "a walk that ended on an error fails the run";
    EXPECT_EQ(pointer(), std::make_pair(7, 7));
    EXPECT_NE(output.find("===========1=============="), std::string::npos) << output;
    EXPECT_NE(output.find("run finish"), std::string::npos) << output;
}

TEST_F(PlayerTest, CommandLineAndItsExitStatuses) {
    std::string output;
    EXPECT_EQ(play("-h", &output), 0);
    EXPECT_EQ(output.rfind("Usage: reprisa [options] scripts...\n", 0), 0u) << "nothing before the help: " << output;
    EXPECT_NE(output.find("Path for the scripts"), std::string::npos) << output;
    EXPECT_NE(output.find("Run times for the script"), std::string::npos) << output;
    EXPECT_NE(output.find("128+N"), std::string::npos) << "the exit statuses are listed: " << output;

    EXPECT_EQ(play("--version", &output), 0);
    EXPECT_EQ(output, "reprisa " REPRISA_VERSION "\n");

    EXPECT_EQ(play("-rt 3", &output), 2) << output;
    EXPECT_NE(output.find("Usage: reprisa [options]"), std::string::npos) << output;
    EXPECT_NE(output.find("required: scripts"), std::string::npos) << output;
    EXPECT_EQ(play("-rt x a.json5", &output), 2) << output;
    EXPECT_EQ(play("--no-such-option a.json5", &output), 2) << output;
    for (const char* speed : {"0", "-1", "100.01", "nan", "inf", "x", "''"}) {
        EXPECT_EQ(play(std::string("--speed ") + speed + " a.json5", &output), 2) << speed << output;
        EXPECT_NE(output.find("--speed"), std::string::npos) << output;
    }

    const std::string path = script("one.json5", move("[1, 1]"));
    EXPECT_EQ(play("--speed 100 '" + path + "'", &output), 0) << output;
    EXPECT_EQ(play("--speed 0.25 '" + path + "'", &output), 0) << output;
    EXPECT_EQ(play("-rt -1 '" + path + "' '" + path + "'", &output), 0);
    EXPECT_EQ(output.find("=========="), std::string::npos) << "no pass with a negative count";
    EXPECT_NE(output.find("one.json5 run finish"), std::string::npos) << output;

    // A script that cannot be read ends the run at once, whatever the pass
    // count; `timeout` ends a run that repeats the failure instead.
    write_file(folder.filePath("broken.json5"), "{scripts: [");
    for (const char* arguments : {"-rt 2 missing.json5", "-rt 0 missing.json5", "-rt 0 broken.json5"}) {
        SCOPED_TRACE(arguments);
        EXPECT_EQ(run_command("cd '" + folder.path().toStdString() + "' && timeout 10 '" + kPlayer + "' " + arguments +
                                  " 2>&1",
                              &output),
                  1)
            << output;
        EXPECT_NE(output.find("The script could not be read: "), std::string::npos) << output;
        EXPECT_EQ(output.find("===========0=============="), std::string::npos) << output;
    }
}

// X11 where the display plays and records and the session is not Wayland;
// else uinput, which names /dev/uinput and the fix when it cannot be opened
// (these machines have none).
TEST_F(PlayerTest, TheBackendIsChosenFromTheSessionOrTheCommandLine) {
    const std::string path = script("one.json5", move("[1, 1]"));
    const auto run = [&](const std::string& environment, const std::string& arguments, std::string* output) {
        return run_command("cd '" + folder.path().toStdString() + "' && env " + environment + " '" + kPlayer + "' " +
                               arguments + " 2>&1",
                           output);
    };
    std::string output;
    EXPECT_EQ(run("", "'" + path + "'", &output), 0) << output;
    EXPECT_NE(output.find("Input backend: x11, since the display '" + reprisa::test::xvfb_display() +
                          "' has XTEST and RECORD"),
              std::string::npos)
        << output;
    EXPECT_EQ(run("", "--backend x11 '" + path + "'", &output), 0) << output;

    const struct {
        std::string environment;
        std::string arguments;
        std::string reason;
    } uinput_runs[] = {
        {"WAYLAND_DISPLAY=wayland-1", "",
         "the session is Wayland (WAYLAND_DISPLAY=wayland-1); desktop 1920x1080 from the X screen"},
        {"XDG_SESSION_TYPE=wayland", "--screen 800x600",
         "the session is Wayland (XDG_SESSION_TYPE=wayland); desktop 800x600 from --screen"},
        {"", "--backend uinput", "--backend uinput; desktop 1920x1080 from the X screen"},
        {"-u DISPLAY", "--screen 640x480", "DISPLAY is not set; desktop 640x480"},
    };
    for (const auto& c : uinput_runs) {
        SCOPED_TRACE(c.environment + " " + c.arguments);
        EXPECT_EQ(run(c.environment, c.arguments + " '" + path + "'", &output), 1) << output;
        EXPECT_NE(output.find("Input backend: uinput, since " + c.reason), std::string::npos) << output;
        EXPECT_NE(output.find("Cannot open /dev/uinput: No such file or directory"), std::string::npos) << output;
        EXPECT_NE(output.find("modprobe uinput"), std::string::npos) << output;
    }
    EXPECT_EQ(pointer(), std::make_pair(1, 1)) << "only the X11 runs moved the pointer";

    const struct {
        std::string environment;
        std::string arguments;
        std::string message;
    } usage_errors[] = {
        {"", "--backend wayland", "argument --backend: invalid choice: 'wayland'"},
        {"", "--backend ''", "argument --backend: invalid choice: ''"},
        {"-u DISPLAY", "--backend uinput",
         "the uinput backend needs the desktop's size, and neither a compositor nor X gives it (WAYLAND_DISPLAY is "
         "not set; DISPLAY is not set): give it with --screen WxH"},
        // Chosen for want of a display, the backend still needs a size.
        {"-u DISPLAY", "", "neither a compositor nor X gives it"},
    };
    for (const auto& c : usage_errors) {
        EXPECT_EQ(run(c.environment, c.arguments + " '" + path + "'", &output), 2) << output;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
    }
    for (const char* screen : {"12x", "x", "0x600", "800x0", "-800x600", "800x600x2", "8OOx600", "1234567x2"}) {
        EXPECT_EQ(run("", std::string("--backend uinput --screen ") + screen + " '" + path + "'", &output), 2)
            << screen;
        EXPECT_NE(output.find("argument --screen"), std::string::npos) << output;
    }
}

// 0 only when every script played to its end; a later good script does not
// hide an earlier failure.
TEST_F(PlayerTest, AFailedScriptFailsTheRun) {
    struct Case {
        const char* name;
        std::string text;
        int status;
    };
    const Case cases[] = {
        {"clean", "{scripts: [" + move("[1, 1]") + "]}", 0},
        {"empty", "{scripts: []}", 0},
        {"syntax error", "{scripts: [", 1},
        {"neither grammar", "{events: []}", 1},
        {"missing label", "{scripts: [{type: 'goto', tolabel: 'x'}]}", 1},
        {"unknown type in a sequence", "{scripts: [{type: 'sequence', attach: [], events: [{type: 'x'}]}]}", 1},
        {"event without its action", "{scripts: [{type: 'event', delay: 0, event_type: 'EM', action_type: 'x'}]}", 1},
        {"subroutine without path", "{scripts: [{type: 'subroutine'}]}", 1},
        // Refused before anything plays, with the name's place.
        {"unknown judge", "{scripts: [{type: 'if', judge: 'no_such_judge', do: [], else: []}]}", 1},
        {"unknown call", "{scripts: [{type: 'custom', call: ['no_such_function']}]}", 1},
        {"unknown attach", "{scripts: [{type: 'sequence', attach: ['no_such_attach'], events: []}]}", 1},
    };
    const QString good = folder.filePath("good.json5");
    write_file(good, "{scripts: [" + move("[2, 2]") + "]}");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath("case.json5");
        write_file(path, c.text);
        std::string output;
        EXPECT_EQ(play("'" + path.toStdString() + "' '" + good.toStdString() + "'", &output), c.status) << output;
        if (c.text.find("no_such_") != std::string::npos) {
            EXPECT_NE(output.find(path.toStdString() + ":1:"), std::string::npos) << output;
            EXPECT_NE(output.find(": scripts[0]: no plugin registers the function 'no_such_"), std::string::npos)
                << output;
            EXPECT_EQ(output.find("==========="), std::string::npos) << "nothing plays: " << output;
        }
    }
}

// Names are opened by their exact bytes: one beginning with ':' is no Qt
// resource, and one that is not UTF-8 reaches the file system unchanged.
TEST_F(PlayerTest, ScriptNamesAreOpenedByTheirExactBytes) {
    int n = 0;
    for (const std::string name : {":x.json5", "\xFF\xFE.json5", "caf\xE9.json5"}) {
        SCOPED_TRACE(name);
        ++n;
        const std::string path = folder.path().toStdString() + "/" + name;
        std::FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        // Qualified: an std::string argument would find std::move.
        std::fputs(("{scripts: [" + ::move("[" + std::to_string(10 * n) + ", 20]") + "]}").c_str(), file);
        std::fclose(file);
        std::string output;
        EXPECT_EQ(play("'" + name + "'", &output), 0) << output;
        EXPECT_EQ(pointer(), std::make_pair(10 * n, 20)) << output;
    }
}

// The program folder (plugins/, logs/) is where the program file lies, whatever
// name it was started by and whatever lies in the current folder.
TEST_F(PlayerTest, ProgramFolderIsWhereTheProgramFileLies) {
    write_file(folder.filePath("reprisa"), "not the program");
    for (const char* started_as : {"reprisa", "elsewhere/reprisa", "no-such-name"}) {
        SCOPED_TRACE(started_as);
        std::string output;
        EXPECT_EQ(run_command("cd '" + folder.path().toStdString() +
                                  "' && bash -c 'exec -a \"$0\" \"$1\" --version' '" + started_as + "' '" + kPlayer +
                                  "' 2>&1",
                              &output),
                  0)
            << output;
        EXPECT_FALSE(QDir(folder.filePath("logs")).exists() || QDir(folder.filePath("elsewhere/logs")).exists())
            << "the log went where the name pointed, not where the program lies";
        EXPECT_TRUE(QDir(REPRISA_BINARY_DIR "/src/logs").exists());
    }
}

TEST_F(PlayerTest, WithoutADisplayThePlayerSaysSoAndFails) {
    std::string output;
    const int status = run_command("cd '" + folder.path().toStdString() + "' && env -u DISPLAY '" + kPlayer + "' '" +
                                       script("one.json5", move("[1, 1]")) + "' 2>&1",
                                   &output);
    EXPECT_EQ(status, 2);
    EXPECT_NE(output.find("DISPLAY is not set"), std::string::npos) << output;
}
