// F9 ends a command-line run: the real player on the test's Xvfb, stopped by a
// key that another client injects.
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) clash with its names.
#include "x11/Pointer.h"

#include <string>

using reprisa::test::pointer;
using reprisa::test::run_command;
using reprisa::test::write_file;

namespace {

// Starts the player as a user would, showing each event as it plays.
void start_player(QProcess& player, const QTemporaryDir& folder, const QStringList& arguments) {
    player.setProcessChannelMode(QProcess::MergedChannels);
    player.setWorkingDirectory(folder.path());
    player.start(REPRISA_BINARY_DIR "/src/reprisa", QStringList{"--verbose"} + arguments);
}

// Reads the player's output until it holds `text` or the time is up.
bool wait_for_output(QProcess& player, QByteArray& output, const QByteArray& text, int msecs) {
    QElapsedTimer timer;
    timer.start();
    while (!output.contains(text) && timer.elapsed() < msecs && player.state() != QProcess::NotRunning) {
        player.waitForReadyRead(100);
        output += player.readAll();
    }
    return output.contains(text);
}

} // namespace

TEST(F9Stop, EndsTheWaitAndTheRun) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString script = folder.filePath("wait.json5");
    // The second event must never play.
    write_file(script, R"({scripts: [
        {type: "event", delay: 30000, event_type: "EM", action_type: "mouse move", action: [321, 123]},
        {type: "event", delay: 0, event_type: "EM", action_type: "mouse move", action: [700, 700]},
    ]})");
    ASSERT_EQ(run_command("xdotool mousemove 5 5"), 0);

    QProcess player;
    start_player(player, folder, {"-rt", "0", script});
    ASSERT_TRUE(player.waitForStarted());
    QByteArray output;
    // The pass starts after the keyboard listener is installed.
    ASSERT_TRUE(wait_for_output(player, output, "===========0==============", 10000)) << output.toStdString();

    QElapsedTimer since_f9;
    since_f9.start();
    ASSERT_EQ(run_command("xdotool key F9"), 0);
    ASSERT_TRUE(player.waitForFinished(5000)) << output.toStdString();
    output += player.readAll();
    EXPECT_LT(since_f9.elapsed(), 5000);

    EXPECT_EQ(player.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(player.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("break exit!")) << output.toStdString();
    EXPECT_TRUE(output.contains("Stop Running thread")) << output.toStdString();
    EXPECT_FALSE(output.contains("===========1==============")) << "endless passes end with F9";
    EXPECT_EQ(pointer(), std::make_pair(321, 123)) << "the cut-short event still plays, the next one does not";
}

TEST(F9Stop, OtherKeysAndTheMouseDoNotStopTheRun) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString script = folder.filePath("short.json5");
    write_file(script, R"({scripts: [
        {type: "event", delay: 1500, event_type: "EK", action_type: "key down", action: [null, "f8", 0]},
        {type: "event", delay: 0, event_type: "EK", action_type: "key up", action: [null, "f8", 0]},
    ]})");
    QProcess player;
    start_player(player, folder, {script});
    ASSERT_TRUE(player.waitForStarted());
    QByteArray output;
    ASSERT_TRUE(wait_for_output(player, output, "===========0==============", 10000)) << output.toStdString();
    ASSERT_EQ(run_command("xdotool key F10 key f mousemove 40 40 click 1"), 0);
    ASSERT_TRUE(player.waitForFinished(10000));
    output += player.readAll();
    EXPECT_EQ(player.exitCode(), 0);
    EXPECT_FALSE(output.contains("break exit!")) << output.toStdString();
    EXPECT_FALSE(output.contains("Stop Running thread")) << output.toStdString();
    EXPECT_TRUE(output.contains("key f8 up after 0ms")) << "the whole script played: " << output.toStdString();
}
