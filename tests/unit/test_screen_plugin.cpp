// The bundled screen plugin in a real Lua state, played by the command-line
// runner against a desktop whose windows and pixels the test sets.
#include "Plugin/Manager.h"
#include "Plugin/PluginHost.h"
#include "Util/Paths.h"
#include "platform/fake/FakeDesktopView.h"
#include "platform/fake/RecordingSynthesizer.h"
#include "runner/CommandLineRunner.h"
#include "support/ProcessState.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace reprisa;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

const QString kPluginSource = QDir::cleanPath(REPRISA_TEST_DATA "/../../plugins/screen");

WindowInfo window(std::uint64_t id, const std::string& title, const std::string& class_name, int x, int y) {
    WindowInfo info;
    info.id = id;
    info.title = title;
    info.class_name = class_name;
    info.x = x;
    info.y = y;
    info.width = 400;
    info.height = 300;
    return info;
}

class ScreenPluginFields : public test::ProcessStateTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        place_program();
        const QDir source(kPluginSource);
        for (const QString& name : source.entryList(QDir::Files)) {
            test::write_file(folder.filePath("plugins/screen/" + name), test::read_file(source.filePath(name)));
        }
        log = test::capture_log();
        PluginManager::reload();
        ASSERT_TRUE(log->contains("Registered functions: ['pixel_is', 'relative_to_window', 'wait_window', "
                                  "'window_active']"))
            << testing::PrintToString(log->lines());
        log->clear();
        desktop->listed_windows = {window(7, "Notes - Editor", "Editor", 100, 50),
                                   window(9, "Terminal", "XTerm", 600, 400)};
        desktop->active_id = 9;
    }

    // Plays the objects once (or `passes` times) with the plugins' host set as a run sets it.
    std::vector<std::string> play(const std::string& objects, int passes = 1) {
        const QString path = folder.filePath("script.json5");
        test::write_file(path, test::scripts(objects));
        StopFlag flag;
        CommandLineRunner runner({path}, passes, flag);
        runner.playback = {synthesizer, 1920, 1080, desktop};
        PluginHost host;
        host.desktop = desktop;
        host.screen_width = 1920;
        host.screen_height = 1080;
        host.wait = [&](std::chrono::milliseconds length) { return runner.wait_unless_stopped(length); };
        const PluginHostScope scope(host);
        runner.run_script_from_path({path});
        return synthesizer->calls;
    }

    // An if on `judge` with the fields; plays key "t" when true, "f" when false.
    static std::string judged(const std::string& judge, const std::string& fields) {
        return R"({"type": "if", "judge": ")" + judge + "\", " + fields + R"(, "do": [)" + test::key_event("t") +
               R"(], "else": [)" + test::key_event("f") + "]}";
    }

    std::shared_ptr<test::CapturingSink> log;
    std::shared_ptr<test::RecordingSynthesizer> synthesizer = std::make_shared<test::RecordingSynthesizer>();
    std::shared_ptr<test::FakeDesktopView> desktop = std::make_shared<test::FakeDesktopView>();
};

TEST_F(ScreenPluginFields, BadFieldsMakeTheJudgeFalseAndNameTheField) {
    struct Case {
        const char* judge;
        const char* fields;
        const char* message;
    };
    const Case cases[] = {
        {"wait_window", R"("timeout": 0)", R"(wait_window: field "window" is missing)"},
        {"wait_window", R"("window": 5)", R"(wait_window: field "window" must be a text, not 5)"},
        {"wait_window", R"("window": "Notes", "class": ["Editor"])", R"(wait_window: field "class" must be a text)"},
        {"wait_window", R"("window": "Notes", "timeout": -1)", R"(wait_window: field "timeout" must lie between 0)"},
        {"wait_window", R"("window": "Notes", "timeout": "soon")", R"(wait_window: field "timeout" must be a number)"},
        {"window_active", R"("window": null)", R"(window_active: field "window")"},
        {"pixel_is", R"("color": "#ffffff")", R"(pixel_is: field "at" is missing)"},
        {"pixel_is", R"("at": [1, 2, 3], "color": "#ffffff")", R"(pixel_is: field "at" must be a list of two)"},
        {"pixel_is", R"("at": [1920, 0], "color": "#ffffff")", R"(pixel_is: field "at" lies outside the screen)"},
        {"pixel_is", R"("at": [0, -1], "color": "#ffffff")", R"(pixel_is: field "at" lies outside the screen)"},
        {"pixel_is", R"("at": ["0.5%", 10], "color": "#ffffff")", R"(pixel_is: field "at")"},
        {"pixel_is", R"("at": [1.5, 2.5], "color": "#ffffff")", R"(pixel_is: field "at")"},
        {"pixel_is", R"("at": [5, 5], "color": "red")", R"(pixel_is: field "color" must be a colour "#rrggbb")"},
        {"pixel_is", R"("at": [5, 5], "color": "#12345g")", R"(pixel_is: field "color" must be a colour)"},
        {"pixel_is", R"("at": [5, 5])", R"(pixel_is: field "color" is missing)"},
        {"pixel_is", R"("at": [5, 5], "color": "#000000", "tolerance": 256)", R"(field "tolerance" must lie between)"},
        {"pixel_is", R"("at": [5, 5], "color": "#000000", "timeout": -5)", R"(field "timeout" must lie between)"},
        {"wait_window", R"("window": "Notes", "timeout": 300.5)", R"(wait_window: field "timeout" must be a whole)"},
        {"pixel_is", R"("at": [5, 5], "color": "#000000", "tolerance": 2.5)",
         R"(pixel_is: field "tolerance" must be a whole)"},
        {"pixel_is", R"("at": [5, 5], "color": "#000000", "timeout": 0.25)",
         R"(pixel_is: field "timeout" must be a whole)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.judge) + " " + c.fields);
        synthesizer->calls.clear();
        log->clear();
        EXPECT_THAT(play(judged(c.judge, c.fields)), ElementsAre("key f down"));
        const auto errors = log->lines_starting("ERROR");
        ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(log->lines());
        EXPECT_THAT(errors[0], HasSubstr(c.message));
    }
    EXPECT_TRUE(desktop->read_pixels.empty()) << "no pixel is read for a bad node";
}

TEST_F(ScreenPluginFields, WaitWindowMatchesTitlePartAndClassAndActivatesOnlyAsACall) {
    EXPECT_THAT(play(judged("wait_window", R"("window": "Editor", "class": "editor")")), ElementsAre("key t down"));
    EXPECT_TRUE(desktop->activated.empty()) << "a judge only looks";
    synthesizer->calls.clear();
    EXPECT_THAT(play(judged("wait_window", R"("window": "Editor", "class": "XTerm", "timeout": 120)")),
                ElementsAre("key f down"));
    // A failed wait says what it waited for, how long, and what it saw.
    EXPECT_TRUE(log->contains("WARNING wait_window: waited 120 ms for a window titled \"Editor\" of class \"XTerm\"; "
                              "the active window is \"Terminal\""))
        << testing::PrintToString(log->lines());
    EXPECT_GE(desktop->window_queries, 2) << "it looked again before giving up";

    play(R"({"type": "custom", "call": ["wait_window"], "window": "Notes"})");
    EXPECT_THAT(desktop->activated, ElementsAre(7u));
    EXPECT_EQ(play(judged("window_active", R"("window": "Notes")")).back(), "key t down");
}

TEST_F(ScreenPluginFields, PixelIsReadsPositionFormsWithinTolerance) {
    desktop->pixels[{960, 540}] = Rgb{0x10, 0x80, 0xf0};
    EXPECT_THAT(play(judged("pixel_is", R"("at": ["0.5%", "0.5%"], "color": "#1080f0")")), ElementsAre("key t down"));
    synthesizer->calls.clear();
    EXPECT_THAT(play(judged("pixel_is", R"("at": [960, 540], "color": "#1484ec", "tolerance": 4)")),
                ElementsAre("key t down"));
    synthesizer->calls.clear();
    EXPECT_THAT(play(judged("pixel_is", R"("at": [960, 540], "color": "#1585f0", "tolerance": 4)")),
                ElementsAre("key f down"));
    EXPECT_TRUE(log->contains("WARNING pixel_is: waited 0 ms for the pixel at 960, 540 to be #1585f0 (tolerance 4); "
                              "it is #1080f0"))
        << testing::PrintToString(log->lines());
}

TEST_F(ScreenPluginFields, RelativeToWindowShiftsEachEventByTheWindowsMove) {
    const std::string sequence = R"({"type": "sequence", "attach": ["relative_to_window"], "window": "Notes",
        "origin": [40, 20], "events": [
        {"type": "event", "delay": 0, "event_type": "EM", "action_type": "mouse move", "action": [50, 30]},
        {"type": "event", "delay": 0, "event_type": "EM", "action_type": "mouse left down", "action": ["0.25%", "0.5%"]},
        {"type": "event", "delay": 0, "event_type": "EM", "action_type": "mouse left up", "action": [-1, -1]},
        )" + test::key_event("k") +
                                 "]}";
    // The window stands 60, 30 from where it was recorded; a second pass shifts from the recorded place again.
    EXPECT_THAT(play(sequence, 2), ElementsAre("move 110 60", "move 540 570", "left down", "left up", "key k down",
                                               "move 110 60", "move 540 570", "left down", "left up", "key k down"));
    EXPECT_TRUE(log->lines_starting("ERROR").empty()) << testing::PrintToString(log->lines());

    // No such window: logged, and the events play where they were recorded.
    synthesizer->calls.clear();
    desktop->listed_windows.clear();
    EXPECT_THAT(play(sequence), ElementsAre("move 50 30", "move 480 540", "left down", "left up", "key k down"));
    EXPECT_TRUE(log->contains("ERROR relative_to_window: no window titled \"Notes\"; the event plays at its recorded "
                              "position"))
        << testing::PrintToString(log->lines());
}

TEST_F(ScreenPluginFields, ABackendThatCannotSeeSaysSoOncePerRun) {
    desktop->windows_seen = false;
    desktop->pixels_seen = false;
    EXPECT_THAT(play(judged("wait_window", R"("window": "Notes")") + "," + judged("window_active", R"("window": "N")") +
                     "," + judged("pixel_is", R"("at": [1, 1], "color": "#000000", "timeout": 10000)")),
                ElementsAre("key f down", "key f down", "key f down"));
    EXPECT_EQ(log->count("Windows are not available on this backend"), 1u) << testing::PrintToString(log->lines());
    EXPECT_EQ(log->count("Pixels are not available on this backend"), 1u);
    EXPECT_TRUE(log->lines_starting("ERROR").empty());
}

} // namespace
