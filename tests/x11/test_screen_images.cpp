// The screen plugin's image and text functions on the test's Xvfb under
// openbox: a client draws a known picture and a text at random places, and
// scripts played by the real player wait for them, click them and read them.
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

using namespace reprisa;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {
// Compiled in one unit with the other x11 tests: names of its own.
namespace images {

const QString kPluginSource = QDir::cleanPath(REPRISA_TEST_DATA "/../../plugins/screen");
const QString kClient = REPRISA_BINARY_DIR "/tests/image_client";

struct Box {
    int x = -1, y = -1, width = 0, height = 0;
};

class ScreenImages : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        window_manager = new QProcess();
        window_manager->start("openbox", {"--sm-disable"});
        ASSERT_TRUE(window_manager->waitForStarted());
        std::string answer;
        for (int i = 0; i < 100 && answer.find("window id") == std::string::npos; ++i) {
            QThread::msleep(50);
            test::run_command("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null", &answer);
        }
        ASSERT_THAT(answer, HasSubstr("window id")) << "openbox did not start";
    }
    static void TearDownTestSuite() {
        window_manager->terminate();
        window_manager->waitForFinished(3000);
        delete window_manager;
        window_manager = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(program.isValid());
        for (const char* file : {"reprisa", "reprisa-vision.so"}) {
            ASSERT_TRUE(QFile::copy(QStringLiteral(REPRISA_BINARY_DIR "/src/") + file, program.filePath(file)));
        }
        const QDir source(kPluginSource);
        for (const QString& name : source.entryList(QDir::Files)) {
            test::write_file(program.filePath("plugins/screen/" + name), test::read_file(source.filePath(name)));
        }
        set_dpi(96);
    }

    void TearDown() override {
        if (client) {
            client->kill();
            client->waitForFinished(3000);
        }
        set_dpi(96);
    }

    // The desktop's scale as X11 desktops set it: Xft.dpi in the root's resources.
    static void set_dpi(int dpi) {
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        const std::string resources = "Xft.dpi:\t" + std::to_string(dpi) + "\n";
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE,
                            xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root, XCB_ATOM_RESOURCE_MANAGER,
                            XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(resources.size()), resources.data());
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        xcb_disconnect(connection);
    }

    // Starts the client, which writes anchor.png beside the script.
    void start_client(const QStringList& options) {
        client = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "xcb");
        // Drawn in the screen's pixels whatever Xft.dpi says.
        environment.insert("QT_ENABLE_HIGHDPI_SCALING", "0");
        environment.insert("QT_FONT_DPI", "96");
        client->setProcessEnvironment(environment);
        client->start(kClient, QStringList{program.filePath("anchor.png")} + options);
        ASSERT_TRUE(client->waitForStarted());
        ASSERT_TRUE(wait_for_line("shown").has_value());
        QThread::msleep(300); // painted
    }

    // The line of the client's that begins with `word`, within `msecs`.
    std::optional<std::string> wait_for_line(const std::string& word, int msecs = 10000) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < msecs) {
            while (client->canReadLine()) {
                const std::string line = client->readLine().trimmed().toStdString();
                seen += line + "\n";
                if (line.rfind(word, 0) == 0) {
                    return line;
                }
            }
            client->waitForReadyRead(100);
        }
        return std::nullopt;
    }

    static Box box_of(const std::string& line) {
        Box box;
        std::sscanf(line.c_str(), "%*s %d %d %d %d", &box.x, &box.y, &box.width, &box.height);
        return box;
    }

    // Plays a script from the program folder with the player; gives its output.
    std::string play(const std::string& script_text, int* status = nullptr) {
        const QString script = program.filePath("script.json5");
        test::write_file(script, script_text);
        std::string output;
        const int code = test::run_command("cd '" + program.path().toStdString() + "' && ./reprisa --verbose '" +
                                               script.toStdString() + "' 2>&1",
                                           &output);
        if (status != nullptr) {
            *status = code;
        }
        return output;
    }

    static inline QProcess* window_manager = nullptr;
    QTemporaryDir program;
    std::unique_ptr<QProcess> client;
    std::string seen;
};

// A judge's do branch that says it was taken.
constexpr const char* kTaken =
    R"(do: [{type: "event", delay: 0, event_type: "EK", action_type: "key down", action: [null, "shift", 0]},
            {type: "event", delay: 0, event_type: "EK", action_type: "key up", action: [null, "shift", 0]}],
       else: [{type: "custom"}])";

TEST_F(ScreenImages, WaitsForAPictureDrawnLateAndClicksItsCentre) {
    struct Case {
        const char* name;
        int percent;
        int dpi; // the desktop's scale now; the anchor was taken at 96
        bool busy;
    };
    const Case cases[] = {
        {"its own size on a plain background", 100, 96, false},
        {"its own size on a busy background", 100, 96, true},
        {"at 150 % on a desktop scaled to 150 %", 150, 144, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_dpi(c.dpi);
        QStringList options{"--delay", "1500", "--scale", QString::number(c.percent)};
        if (c.busy) {
            options << "--busy";
        }
        start_client(options);
        int status = -1;
        const std::string output = play(std::string(R"({scripts: [
            {type: "if", judge: "wait_image", image: "anchor.png", timeout: 20000, )") +
                                            kTaken + R"(},
            {type: "custom", call: ["click_image"], image: "anchor.png", timeout: 2000},
        ]})",
                                        &status);
        const auto picture = wait_for_line("picture");
        ASSERT_TRUE(picture) << seen << output;
        const Box box = box_of(*picture);
        const auto click = wait_for_line("clicked");
        ASSERT_TRUE(click) << seen << output;
        int x = 0, y = 0;
        std::sscanf(click->c_str(), "clicked %d %d", &x, &y);
        EXPECT_NEAR(x, box.x + box.width / 2, 2) << *picture << "\n" << output;
        EXPECT_NEAR(y, box.y + box.height / 2, 2) << *picture << "\n" << output;
        EXPECT_EQ(status, 0) << output;
        EXPECT_THAT(output, HasSubstr("key shift up")) << "the judge was true: " << output;
        EXPECT_THAT(output, HasSubstr("mouse left down")) << "the click is logged as an event: " << output;
        EXPECT_THAT(output, Not(HasSubstr("[warning]"))) << output;
        EXPECT_THAT(output, Not(HasSubstr("[error]"))) << output;
        client->kill();
        client->waitForFinished(3000);
    }
}

TEST_F(ScreenImages, ARecordedClickFollowsThePictureThatMoved) {
    start_client({"--busy"});
    const auto picture = wait_for_line("picture");
    ASSERT_TRUE(picture) << seen;
    const Box box = box_of(*picture);
    // Recorded while the picture's corner was at 100, 100: a click 20, 40 into it.
    const std::string output = play(R"({scripts: [
        {type: "sequence", attach: ["relative_to_image"], image: "anchor.png", origin: [100, 100], events: [
            {type: "event", delay: 0, event_type: "EM", action_type: "mouse move", action: [120, 140]},
            {type: "event", delay: 50, event_type: "EM", action_type: "mouse left down", action: [120, 140]},
            {type: "event", delay: 50, event_type: "EM", action_type: "mouse left up", action: [120, 140]},
        ]},
    ]})");
    const auto click = wait_for_line("clicked");
    ASSERT_TRUE(click) << seen << output;
    int x = 0, y = 0;
    std::sscanf(click->c_str(), "clicked %d %d", &x, &y);
    EXPECT_EQ(x, box.x + 20) << output;
    EXPECT_EQ(y, box.y + 40) << output;
    EXPECT_THAT(output, Not(HasSubstr("[error]"))) << output;
}

TEST_F(ScreenImages, ABusyScreenWithoutThePictureGivesNoMatch) {
    start_client({"--busy", "--scale", "0"});
    const std::string output = play(std::string(R"({scripts: [
        {type: "if", judge: "wait_image", image: "anchor.png", timeout: 1000, )") +
                                    kTaken + R"(},
    ]})");
    EXPECT_THAT(output, Not(HasSubstr("key shift up"))) << output;
    const QRegularExpression warning(
        R"(wait_image: waited 1000 ms for the image "anchor.png" \(similarity 0.9\); the best score was (0\.\d+) at \d+, \d+ \(64 x 64\))");
    const auto match = warning.match(QString::fromStdString(output));
    ASSERT_TRUE(match.hasMatch()) << output;
    EXPECT_LT(match.captured(1).toDouble(), 0.9);
}

TEST_F(ScreenImages, ATextTheClientDrawsIsFound) {
    start_client({"--scale", "0", "--delay", "1000", "--text", "Reprisa finds 42 words"});
    const std::string output = play(std::string(R"({scripts: [
        {type: "if", judge: "wait_text", text: "finds 42", timeout: 20000, )") +
                                    kTaken + R"(},
        {type: "if", judge: "wait_text", text: "FINDS 42", match_case: true, timeout: 0, )" +
                                    kTaken + R"(},
    ]})");
    ASSERT_TRUE(wait_for_line("text")) << seen;
    EXPECT_THAT(output, HasSubstr("key shift up")) << output;
    EXPECT_THAT(output, HasSubstr(R"(wait_text: waited 0 ms for the text "FINDS 42"; the text read was ")")) << output;
    EXPECT_THAT(output, HasSubstr("Reprisa finds 42 words")) << "what was read is quoted: " << output;
    EXPECT_THAT(output, Not(HasSubstr("[error]"))) << output;
}

std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

std::string big_endian(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

TEST_F(ScreenImages, BadInputIsAnErrorNamingTheFieldAndTheJudgeIsFalse) {
    start_client({"--scale", "100"});
    ASSERT_TRUE(wait_for_line("picture"));
    const std::string body = "IHDR" + big_endian(20000) + big_endian(20000) + std::string("\x08\x06\x00\x00\x00", 5);
    test::write_file(program.filePath("huge.png"),
                     std::string("\x89PNG\r\n\x1a\n", 8) + big_endian(13) + body + big_endian(crc32(body)));
    test::write_file(program.filePath("text.png"), "hello");
    struct Case {
        const char* fields;
        const char* error;
    };
    const Case cases[] = {
        {R"(judge: "image_is", image: "missing.png")", R"(image_is: field "image" is refused: The image ')"},
        {R"(judge: "image_is", image: "text.png")", R"(text.png' is not a PNG file)"},
        {R"(judge: "image_is", image: "huge.png")", R"(huge.png' declares 20000 x 20000 pixels)"},
        {R"(judge: "wait_image", image: "anchor.png", region: [0, 0, 32, 32], timeout: 0)",
         R"(wait_image: field "image" 'anchor.png' (64 x 64) is larger than the region searched (32 x 32))"},
        {R"(judge: "image_is", image: "anchor.png", similarity: 1.5)",
         R"(image_is: field "similarity" must be a number from 0 to 1, not 1.5)"},
        {R"(judge: "image_is", image: "anchor.png", region: [10, 10, 0, 5])",
         R"(image_is: field "region" is empty: {10, 10, 0, 5})"},
        {R"(judge: "image_is", image: "anchor.png", region: [5000, 10, 50, 50])",
         R"(image_is: field "region" lies off the screen (1920 x 1080): {5000, 10, 50, 50})"},
        {R"(judge: "image_is", image: "anchor.png", scales: [1, 0])",
         R"(image_is: field "scales" a scale must be a number above 0 and at most 16, not 0)"},
        {R"(judge: "wait_text", text: "x", lang: "xx", timeout: 0)",
         R"(wait_text: field "lang" 'xx': no data installed for it)"},
        {R"(judge: "wait_image", image: "anchor.png", timeout: -1)",
         R"(wait_image: field "timeout" must lie between 0 and 2147483647, not -1)"},
    };
    std::string script = "{scripts: [\n";
    for (const Case& c : cases) {
        script += std::string("{type: \"if\", ") + c.fields + ", " + kTaken + "},\n";
    }
    const std::string output = play(script + "]}");
    for (const Case& c : cases) {
        EXPECT_THAT(output, HasSubstr(c.error)) << c.fields;
    }
    EXPECT_THAT(output, Not(HasSubstr("key shift up"))) << "every judge is false: " << output;
}

TEST_F(ScreenImages, F9EndsAWaitForAnImageAndARunningOcr) {
    start_client({"--busy", "--scale", "0"});
    for (const char* judge : {R"(judge: "wait_image", image: "anchor.png")", R"(judge: "wait_text", text: "never")"}) {
        SCOPED_TRACE(judge);
        const QString script = program.filePath("wait.json5");
        test::write_file(script,
                         std::string("{scripts: [{type: \"if\", ") + judge + ", timeout: 60000, do: [], else: []}]}");
        QProcess player;
        player.setProcessChannelMode(QProcess::MergedChannels);
        player.setWorkingDirectory(program.path());
        player.start(program.filePath("reprisa"), {"--verbose", script});
        ASSERT_TRUE(player.waitForStarted());
        QByteArray output;
        QElapsedTimer timer;
        timer.start();
        while (!output.contains("===========0==============") && timer.elapsed() < 10000) {
            player.waitForReadyRead(100);
            output += player.readAll();
        }
        QThread::msleep(1500); // a few looks in, or inside a reading
        QElapsedTimer since_f9;
        since_f9.start();
        ASSERT_EQ(test::run_command("xdotool key F9"), 0);
        ASSERT_TRUE(player.waitForFinished(20000));
        // A generous bound against the 60 s wait; bench/ measures the figures.
        EXPECT_LT(since_f9.elapsed(), 3000);
        output += player.readAll();
        EXPECT_EQ(player.exitCode(), 0) << output.toStdString();
        EXPECT_FALSE(output.contains("[warning]")) << "a stop is no failed wait: " << output.toStdString();
        EXPECT_FALSE(output.contains("[error]")) << output.toStdString();
    }
}

} // namespace images
} // namespace
