// Typed text as an independent application sees it: the real player on the
// test's Xvfb, and a window of this program that reads its key events late
// and looks each key up against the keyboard map of that moment.
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include "XTestWindow.h"

#include <set>
#include <string>

using reprisa::test::utf8_of_keysym;
using reprisa::test::write_file;
using reprisa::test::XTestWindow;

namespace {

// 200 characters, 100 of them distinct and outside ASCII, ending in
// "Héllo, 中文 ok": more distinct characters than the server has spare key
// codes, so borrowed codes are rebound while the text is typed.
std::string mixed_text() {
    std::string text;
    for (int i = 0; i < 97; ++i) {
        text += utf8_of_keysym(0x1000000 + 0x5000 + static_cast<unsigned long>(i) * 3);
        if (i < 90) {
            text += static_cast<char>(i % 2 == 0 ? 'a' + i % 26 : 'A' + i % 26);
        }
    }
    return text + "Héllo, 中文 ok";
}

std::string json_text(const std::string& text) {
    return "'" + text + "'";
}

struct Case {
    const char* name;
    const char* after; // objects after the text
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class TypedText : public ::testing::TestWithParam<Case> {};

TEST_P(TypedText, ArrivesWholeAndInOrderAtALateReader) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string text = mixed_text();
    const QString path = folder.filePath("text.json5");
    write_file(path, "{scripts: [{type: 'event', delay: 0, event_type: 'EX', action_type: 'input', action: " +
                         json_text(text) + "}, " + GetParam().after + "]}");

    XTestWindow window;
    QProcess player;
    player.setProcessChannelMode(QProcess::MergedChannels);
    player.setWorkingDirectory(folder.path());
    player.start(REPRISA_BINARY_DIR "/src/reprisa", {path});
    ASSERT_TRUE(player.waitForStarted());

    // Every 20 ms, like a busy application: each key is looked up when it is
    // read, up to 20 ms after it arrived.
    std::string typed;
    QElapsedTimer timer;
    timer.start();
    while (player.state() != QProcess::NotRunning && timer.elapsed() < 20000) {
        player.waitForFinished(20);
        typed += XTestWindow::typed(window.take());
    }
    typed += XTestWindow::typed(window.take());
    const QByteArray output = player.readAll();
    ASSERT_EQ(player.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(player.exitCode(), 0) << output.toStdString();
    EXPECT_EQ(typed, text);
}

INSTANTIATE_TEST_SUITE_P(
    Player, TypedText,
    ::testing::Values(Case{"LastEventOfTheRun", ""},
                      Case{"MidRun", "{type: 'event', delay: 300, event_type: 'EM', action_type: 'mouse move', "
                                     "action: [10, 10]}"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
