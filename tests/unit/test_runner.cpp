#include "input/InputSynthesizer.h"
#include "Event/ScriptEvent.h"
#include "Plugin/Manager.h"
#include "Util/Paths.h"
#include "runner/CommandLineRunner.h"
#include "platform/fake/RecordingSynthesizer.h"
#include "support/ProcessState.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace reprisa;
using test::key_event;
using test::scripts;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

using test::RecordingSynthesizer;

class RunnerTest : public test::ProcessStateTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        work_in_folder();
        log = test::capture_log();
        synthesizer = std::make_shared<RecordingSynthesizer>();
        PluginManager::reload();
        log->clear();
    }

    QString script(const QString& name, const std::string& text) {
        test::write_file(folder.filePath(name), text);
        return name;
    }

    std::vector<std::string> play(const QStringList& paths, int run_times = 1) {
        CommandLineRunner runner(paths, run_times, flag);
        runner.playback = target();
        runner.run_script_from_path(paths);
        return synthesizer->calls;
    }

    std::shared_ptr<test::CapturingSink> log;
    std::shared_ptr<RecordingSynthesizer> synthesizer;
    StopFlag flag;

    PlaybackTarget target() const { return {synthesizer, 1920, 1080}; }
};

} // namespace

TEST_F(RunnerTest, PassLoopRunsEveryPassAndLogsIt) {
    const QString path = script("a.json5", scripts(key_event("a") + "," + key_event("b")));
    EXPECT_THAT(play({path}, 2), ElementsAre("key a down", "key b down", "key a down", "key b down"));
    EXPECT_THAT(log->lines_starting("INFO"),
                ElementsAre("INFO Script path:a.json5", "INFO Use Script Parser", "INFO ===========0==============",
                            "INFO ===========1==============", "INFO a.json5 run finish"));
    EXPECT_TRUE(log->contains("DEBUG key a down after 0ms"));
}

TEST_F(RunnerTest, SpeedDividesEveryDelay) {
    // 40 s of delays at speed 100 play in 0.4 s; unscaled they would outlast the test's timeout.
    const std::string delayed =
        R"({"type": "event", "delay": 10000, "event_type": "EK", "action_type": "key down", "action": [null, "a", 0]})";
    const QString path = script("slow.json5", scripts(delayed + "," + delayed + "," + delayed + "," + delayed));
    CommandLineRunner runner({path}, 1, flag);
    runner.playback = target();
    runner.speed = 100;
    const auto start = std::chrono::steady_clock::now();
    std::promise<void> ended;
    std::thread playing([&] {
        runner.run_script_from_path({path});
        ended.set_value();
    });
    // Delays multiplied instead would hold the run for over an hour: stop it
    // after a deadline of the test's own rather than at the suite's timeout.
    const bool in_time = ended.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (!in_time) {
        flag.value = true;
        RunnerWait().resume();
    }
    playing.join();
    ASSERT_TRUE(in_time) << "the run went on past 20 s: the speed did not divide the delays";
    EXPECT_EQ(synthesizer->calls.size(), 4u);
    EXPECT_GE(elapsed, std::chrono::milliseconds(400));
}

TEST_F(RunnerTest, NegativeRunCountParsesButPlaysNoPass) {
    const QString first = script("a.json5", scripts(key_event("a")));
    const QString second = script("b.json5", scripts(key_event("b")));
    EXPECT_TRUE(play({first, second}, -1).empty());
    EXPECT_EQ(log->count("Use Script Parser"), 2u);
    EXPECT_EQ(log->count("=========="), 0u);
    EXPECT_TRUE(log->contains("INFO b.json5 run finish"));
}

TEST_F(RunnerTest, StopFlagEndsEveryLaterScriptAfterOneEmptyPass) {
    // An endless run of a looping script, stopped from "outside" after a few inputs.
    const QString looping = script(
        "loop.json5", scripts(key_event("a", 0, R"(, "label": "top")") + R"(, {"type": "goto", "tolabel": "top"})"));
    const QString second = script("second.json5", scripts(key_event("b")));
    synthesizer->after_call = [&] {
        if (synthesizer->calls.size() == 5) {
            flag.value = true;
        }
    };
    const auto calls = play({looping, second}, 0);
    EXPECT_EQ(calls.size(), 5u);
    EXPECT_EQ(log->count("INFO Stop Running thread"), 2u);
    EXPECT_TRUE(log->contains("INFO second.json5 run finish"));
}

// An endless run of a script that plays nothing rests between passes instead
// of spinning (and logging) as fast as it can; a stop ends the rest at once.
TEST_F(RunnerTest, EndlessRunRestsAfterAPassThatPlayedNothing) {
    const std::pair<const char*, std::string> cases[] = {
        {"empty.json5", "{scripts: []}"},
        {"fails at once.json5",
         scripts(
             R"({"type": "event", "delay": 0, "event_type": "EM", "action_type": "mouse move", "action": [0.5, 0.5]})")},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        const QString path = text.empty() ? QString(name) : script(name, text);
        log->clear();
        StopFlag stop;
        CommandLineRunner runner({path}, 0, stop);
        runner.playback = target();
        runner.idle_pass_rest = std::chrono::hours(1);
        runner.start();
        for (int i = 0; i < 2000 && !log->contains("resting"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(log->contains("DEBUG The pass played no event; resting 3600000 ms before the next"));
        stop.value = true;
        runner.resume();
        ASSERT_TRUE(runner.wait(20000)) << "the stop ends the rest";
        EXPECT_EQ(log->count("=========="), 1u);
        EXPECT_TRUE(log->contains("INFO Stop Running thread"));
    }

    // A pass that played an event goes straight on to the next.
    log->clear();
    synthesizer->calls.clear();
    synthesizer->after_call = [&] {
        if (synthesizer->calls.size() >= 3) {
            flag.value = true;
        }
    };
    const QString path = script("one.json5", scripts(key_event("a")));
    CommandLineRunner runner({path}, 0, flag);
    runner.playback = target();
    runner.idle_pass_rest = std::chrono::hours(1);
    runner.start();
    const bool ended = runner.wait(20000);
    flag.value = true;
    runner.resume();
    runner.wait();
    EXPECT_TRUE(ended) << "a pass that played an event rested";
    EXPECT_EQ(synthesizer->calls.size(), 4u); // three keys and the release at the end
    EXPECT_FALSE(log->contains("resting"));
}

TEST_F(RunnerTest, ControlFlowFollowsTheLinks) {
    const QString path = script("flow.json5", scripts(R"(
        {"type": "sequence", "attach": [], "events": [)" +
                                                      key_event("s1") + "," + key_event("s2") + R"(]},
        {"type": "if", "judge": 5, "do": [)" + key_event("do") +
                                                      R"(], "else": [)" + key_event("else") + R"(]},
        {"type": "custom"},
        {"type": "goto", "tolabel": "end"},
        )" + key_event("skipped") + "," + key_event("last", 0, R"(, "label": "end")")));
    // A name that is not a text names no function: the judge takes the else
    // branch. (An unknown text is refused before the script plays.)
    EXPECT_THAT(play({path}), ElementsAre("key s1 down", "key s2 down", "key else down", "key last down"));
    EXPECT_TRUE(log->contains("ERROR Cannot find function 5 in registered plugins"));

    // Nor does any other value; a call goes on with the next name and the object.
    log->clear();
    synthesizer->calls.clear();
    const QString odd =
        script("odd.json5", scripts(R"(
        {"type": "if", "judge": ["a"], "do": [], "else": [)" +
                                    key_event("else2") + R"(]},)" + key_event("called", 0, R"(, "call": [null, {}])")));
    EXPECT_THAT(play({odd}), ElementsAre("key else2 down", "key called down"));
    EXPECT_THAT(log->lines_starting("ERROR"), ElementsAre("ERROR Cannot find function ['a'] in registered plugins",
                                                          "ERROR Cannot find function null in registered plugins",
                                                          "ERROR Cannot find function {} in registered plugins"));
}

TEST_F(RunnerTest, FailingNodeEndsOnlyTheWalkItBelongsTo) {
    struct Case {
        const char* name;
        std::string objects;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"sequence without attach ends the top-level walk",
         R"({"type": "sequence", "events": [)" + key_event("inner") + "]}," + key_event("after"),
         {}},
        {"failure inside a sequence ends only the sequence",
         R"({"type": "sequence", "attach": [], "events": [{"type": "event", "delay": 0}, )" + key_event("inner") +
             "]}," + key_event("after"),
         {"key after down"}},
        {"if without judge", R"({"type": "if", "do": [], "else": []},)" + key_event("after"), {}},
        {"subroutine without path", R"({"type": "subroutine"},)" + key_event("after"), {}},
        {"invalid position",
         R"({"type": "event", "delay": 0, "event_type": "EM", "action_type": "mouse move",
             "action": [0.5, 0.5]},)" +
             key_event("after"),
         {}},
        {"attach that is not a list",
         R"({"type": "sequence", "attach": 5, "events": [)" + key_event("inner") + "]}," + key_event("after"),
         {"key after down"}},
        {"goto whose label is missing", R"({"type": "goto", "tolabel": "nowhere"},)" + key_event("after"), {}},
        {"if whose taken branch is empty",
         R"({"type": "if", "judge": "none", "do": [], "else": []},)" + key_event("after"),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        synthesizer->calls.clear();
        const QString path = script("case.json5", scripts(c.objects));
        // The next pass starts again from the head.
        std::vector<std::string> twice = c.expected;
        twice.insert(twice.end(), c.expected.begin(), c.expected.end());
        EXPECT_THAT(play({path}, 2), ElementsAreArray(twice));
    }
}

// A fault of the script is one ERROR line; its trace is for the log file only.
TEST_F(RunnerTest, FailureInEveryPassIsLoggedEachTimeWithItsTraceAtDebug) {
    const QString path = script("bad.json5", scripts(R"({"type": "event", "delay": 0, "event_type": "EM"})"));
    play({path}, 3);
    // It leads with its place, as a syntax error does.
    const auto errors = log->lines_starting("ERROR " + path.toStdString() + ":1:14: scripts[0]: run_object failed");
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_NE(errors[0].find("action_type"), std::string::npos) << errors[0];
    EXPECT_EQ(errors[0].find('\n'), std::string::npos) << errors[0];
    const auto traces =
        log->lines_starting("DEBUG " + path.toStdString() + ":1:14: scripts[0]: run_object fails here:");
    ASSERT_EQ(traces.size(), 3u);
    // "run_object at file:line", or "run_object [address]" without line information.
    EXPECT_NE(traces[0].find("run_object", traces[0].find("Traceback")), std::string::npos)
        << "the record carries its stack: " << traces[0];
    EXPECT_EQ(log->count("==========="), 3u);
}

TEST_F(RunnerTest, SubroutinesPlayFromTheWorkingDirectoryAndNestWithABound) {
    script("sub/inner.json5", scripts(key_event("inner")));
    const QString outer = script("outer.json5", scripts(key_event("before") + R"(,
        {"type": "subroutine", "path": ["sub/inner.json5", "sub/inner.json5"]},)" +
                                                        key_event("after")));
    EXPECT_THAT(play({outer}, 2), ElementsAre("key before down", "key inner down", "key inner down", "key inner down",
                                              "key inner down", "key after down", "key before down", "key inner down",
                                              "key inner down", "key inner down", "key inner down", "key after down"));

    synthesizer->calls.clear();
    const QString self =
        script("self.json5", scripts(key_event("x") + R"(, {"type": "subroutine", "path": ["self.json5"]})"));
    play({self});
    EXPECT_EQ(synthesizer->calls.size(), static_cast<std::size_t>(CommandLineRunner::kMaxSubroutineDepth) + 1);
    EXPECT_EQ(log->count("ERROR Subroutines nest deeper than"), 1u);
}

// A script that cannot be read, or that names a function no plugin registers,
// ends the whole run before anything of it plays, whatever the pass count:
// each pass would fail alike, and an endless run would never end.
TEST_F(RunnerTest, AScriptThatCannotBeReadEndsTheWholeRunAtOnce) {
    struct Case {
        const char* name;
        std::string text; // empty: no such file
        const char* error;
    };
    const Case cases[] = {
        {"missing.json5", "", "ERROR The script could not be read"},
        {"syntax.json5", "{scripts: [", "ERROR The script could not be read"},
        {"neither.json5", "{something: 1}", "ERROR The script is neither"},
        {"judge.json5", scripts(key_event("a") + R"(, {"type": "if", "judge": "no_such_judge", "do": [], "else": []})"),
         "ERROR judge.json5:1:"},
        {"call.json5", scripts(key_event("a", 0, R"(, "call": ["no_such_function"])")), "ERROR call.json5:1:"},
        {"attach.json5",
         scripts(R"({"type": "sequence", "attach": ["no_such_attach"], "events": [)" + key_event("a") + "]}"),
         "ERROR attach.json5:1:"},
    };
    const QString good = script("good.json5", scripts(key_event("g")));
    for (const Case& c : cases) {
        const QString path = c.text.empty() ? QString(c.name) : script(c.name, c.text);
        for (const int run_times : {0, 3}) {
            SCOPED_TRACE(std::string(c.name) + " -rt " + std::to_string(run_times));
            log->clear();
            synthesizer->calls.clear();
            CommandLineRunner runner({path, good}, run_times, flag);
            runner.playback = target();
            runner.idle_pass_rest = std::chrono::hours(1);
            runner.start();
            ASSERT_TRUE(runner.wait(20000)) << "the run went on";
            EXPECT_TRUE(runner.failed());
            EXPECT_THAT(synthesizer->calls, ElementsAre("release all"));
            EXPECT_EQ(log->count("=========="), 0u);
            EXPECT_FALSE(log->contains("good.json5"));
            EXPECT_FALSE(log->lines_starting(c.error).empty());
        }
    }
    // The unknown name is reported where it stands.
    log->clear();
    play({"call.json5"});
    EXPECT_THAT(log->lines_starting("ERROR call.json5:1:"),
                ElementsAre(::testing::EndsWith(": scripts[0]: no plugin registers the function 'no_such_function'")));
}

TEST_F(RunnerTest, LegacyAndUnreadableScripts) {
    const QString legacy =
        script("old.txt", R"([[0, "ek", "KEY DOWN", [65, "a", 0]], [0, "em", "mouse move", [10, 20]]])");
    EXPECT_THAT(play({legacy}), ElementsAre("key a down", "move 10 20"));
    EXPECT_TRUE(log->contains("WARNING Failed to parse script, maybe it is using legacy grammar"));
    EXPECT_TRUE(log->contains("INFO Use Legacy Parser"));

    log->clear();
    synthesizer->calls.clear();
    EXPECT_TRUE(play({"missing.json5"}, 3).empty());
    EXPECT_EQ(log->count("ERROR The script could not be read: file not found"), 1u);
    EXPECT_EQ(log->count("==========="), 0u);
    EXPECT_FALSE(log->contains("legacy grammar")) << "an unreadable file does not fall back";

    log->clear();
    script("neither.json5", R"({"something": 1})");
    EXPECT_TRUE(play({"neither.json5"}).empty());
    EXPECT_TRUE(log->contains("WARNING Failed to parse script"));
    EXPECT_EQ(log->count("ERROR "), 1u);
}

TEST(UniversalEventTest, PositionsAndActions) {
    auto synthesizer = std::make_shared<RecordingSynthesizer>();
    auto log = test::capture_log();
    // Plays at once through the fake.
    struct Player : EventWaiter {
        PlaybackTarget target;
        void sleep(double) override {}
        const PlaybackTarget* playback_target() const override { return &target; }
    };
    struct Case {
        const char* content;
        std::vector<std::string> expected;
        bool fails;
    };
    const std::vector<Case> cases = {
        {R"("EM", "action_type": "mouse move", "action": ["0.5%", "0.25%"])", {"move 960 270"}, false},
        {R"("EM", "action_type": "mouse move", "action": ["0.5%abc", "0.3333%"])", {"move 960 359"}, false},
        {R"("EM", "action_type": "mouse move", "action": ["1.0%", "1.0%"])", {"move 1920 1080"}, false},
        // Recorded fractions of pixels 123 and 39 come back to those pixels,
        // in the full digits of older recordings and in six decimals.
        {R"("EM", "action_type": "mouse move", "action": ["0.0640625%", "0.036111111111111114%"])",
         {"move 123 39"},
         false},
        {R"("EM", "action_type": "mouse move", "action": ["0.6770833333333334%", "0.036112%"])",
         {"move 1300 39"},
         false},
        {R"("EM", "action_type": "mouse move", "action": ["0.677084%", "0.5000000000%"])", {"move 1300 540"}, false},
        {R"("EM", "action_type": "mouse left down", "action": [960, 540])", {"move 960 540", "left down"}, false},
        {R"("EM", "action_type": "mouse right up", "action": [960, 540.0])", {"move 960 583200", "right up"}, false},
        {R"("EM", "action_type": "mouse middle down", "action": [-1, -1])", {"middle down"}, false},
        {R"("EM", "action_type": "mouse move", "action": [-1, -1])", {}, false},
        {R"("EM", "action_type": "mouse wheel up", "action": [1, 2])", {"move 1 2", "scroll 1"}, false},
        {R"("EM", "action_type": "mouse wheel down", "action": [1, 2])", {"move 1 2", "scroll -1"}, false},
        {R"("EM", "action_type": "mouse x1 down", "action": [100, 200])", {"move 100 200"}, false},
        {R"("EM", "action_type": "mouse move", "action": ["0.5", "0.5%"])", {}, true},
        {R"("EM", "action_type": "mouse move", "action": ["1%", "0.5%"])", {}, true},
        {R"("EM", "action_type": "mouse move", "action": ["-0.1%", "0.5%"])", {}, true},
        {R"("EM", "action_type": "mouse move", "action": ["0,5%", "0.5%"])", {}, true},
        {R"("EM", "action_type": "mouse move", "action": ["2.0%", "0.5%"])", {}, true},
        {R"("EM", "action_type": "mouse move", "action": [0.5, 0.5])", {}, true},
        {R"("EM", "action_type": "mouse move", "action": [960, "0.25%"])", {}, true},
        {R"("EM", "action_type": "mouse move", "action": [1, 2, 3])", {}, true},
        {R"("EK", "action_type": "key up", "action": [65, "A", 0])", {"key A up"}, false},
        {R"("EK", "action_type": "key press", "action": [65, "a", 0])", {}, false},
        {R"("EK", "action_type": "key down", "action": [65, "a"])", {}, true},
        {R"("EX", "action_type": "input", "action": "héllo 中")", {"type héllo 中"}, false},
        {R"("EX", "action_type": "input", "action": "")", {}, false},
        {R"("em", "action_type": "mouse move", "action": [1, 2])", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        synthesizer->calls.clear();
        const ScriptEvent event(Json::parse(std::string(R"({"delay": 0, "event_type": )") + c.content + "}"));
        Player runner;
        runner.target = {synthesizer, 1920, 1080};
        if (c.fails) {
            EXPECT_ANY_THROW(event.execute(runner));
        } else {
            event.execute(runner);
        }
        EXPECT_THAT(synthesizer->calls, ElementsAreArray(c.expected.begin(), c.expected.end()));
    }
    EXPECT_TRUE(log->contains("WARNING Unknown mouse event:mouse x1 down"));
    EXPECT_TRUE(log->contains("WARNING Unknown keyboard event:key press"));
}

// Numbers that no wait or screen can hold fail their event before any input,
// with the value and the event in the message.
TEST_F(RunnerTest, DelaysAndPositionsOutOfRangeFailTheirEvent) {
    struct Case {
        const char* delay;
        const char* position;
        const char* message;
    };
    const Case cases[] = {
        {"NaN", "[1, 1]", "not NaN in mouse move at [1, 1] after NaNms"},
        {"Infinity", "[1, 1]", "not Infinity"},
        {"-Infinity", "[1, 1]", "not -Infinity"},
        {"-1", "[1, 1]", "not -1 in"},
        {"1e300", "[1, 1]", "not 1e+300"},
        {"2147483648", "[1, 1]", "not 2147483648"},
        {"18446744073709551615", "[1, 1]", "not 18446744073709551615"},
        {"0", "[9223372036854775808, 1]", "Position coordinate 9223372036854775808 lies outside any screen"},
        {"0", "[-9223372036854775808, 1]", "Position coordinate -9223372036854775808 lies outside"},
        {"0", "[2147483648, 1]", "Position coordinate 2147483648 lies outside"},
        {"0", "[1, NaN]", "Position coordinate NaN lies outside"},
        {"0", "[1e20, 1]", "Position coordinate 1e+20 lies outside"},
        // Equal to -1 only when wrapped; the checker refuses it too.
        {"0", "[18446744073709551615, 18446744073709551615]", "Position coordinate 18446744073709551615 lies outside"},
        {"0", "[1, -Infinity]", "Position coordinate -Infinity lies outside"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.delay) + " " + c.position);
        synthesizer->calls.clear();
        log->clear();
        const QString path =
            script("n.json5", std::string("{scripts: [{type: 'event', delay: ") + c.delay +
                                  ", event_type: 'EM', action_type: 'mouse move', action: " + c.position + "}]}");
        CommandLineRunner runner({path}, 1, flag);
        runner.playback = target();
        runner.run_script_from_path({path});
        EXPECT_TRUE(synthesizer->calls.empty());
        EXPECT_TRUE(runner.failed());
        ASSERT_EQ(log->lines_starting("ERROR").size(), 1u);
        EXPECT_THAT(log->lines_starting("ERROR")[0], ::testing::HasSubstr(c.message));
    }
    // The edges that do play: -0.5 truncates to no wait, 2^31 - 1 pixels is a position.
    synthesizer->calls.clear();
    const QString path = script("ok.json5", "{scripts: [{type: 'event', delay: -0.5, event_type: 'EM', action_type: "
                                            "'mouse move', action: [2147483647, -2147483648]}]}");
    CommandLineRunner runner({path}, 1, flag);
    runner.playback = target();
    runner.run_script_from_path({path});
    EXPECT_FALSE(runner.failed());
    EXPECT_THAT(synthesizer->calls, ElementsAre("move 2147483647 -2147483648"));
}

// A key name that playback does not know is skipped, as the checker says it
// will be, and the run reports it as failed, as the checker does.
TEST_F(RunnerTest, AnUnknownKeyNameIsSkippedAndFailsTheRun) {
    synthesizer->unknown_keys = {"nosuchkey"};
    const QString path = script("k.json5", test::scripts(test::key_event("nosuchkey") + "," + test::key_event("a")));
    CommandLineRunner runner({path}, 1, flag);
    runner.playback = target();
    runner.run_script_from_path({path});
    EXPECT_THAT(synthesizer->calls, ElementsAre("key a down"));
    EXPECT_TRUE(runner.failed());
    EXPECT_TRUE(log->contains("WARNING Unknown key name 'nosuchkey'"));
}

TEST(UniversalEventTest, TextForms) {
    const int measured[] = {ScreenWidth, ScreenHeight};
    ScreenWidth = 0;
    ScreenHeight = 0;
    const auto form = [](const char* content) { return ScriptEvent(Json::parse(content)).to_string(); };
    EXPECT_EQ(form(R"({"delay": 105, "event_type": "EK", "action_type": "key down", "action": [65, "a", 0]})"),
              "key a down after 105ms");
    EXPECT_EQ(form(R"({"delay": 10, "event_type": "EM", "action_type": "mouse move", "action": ["0.5%", "0.25%"]})"),
              "mouse move at ['0.5%', '0.25%'] after 10ms");
    EXPECT_EQ(form(R"({"delay": 100, "event_type": "EX", "action_type": "input", "action": "hello", "type": "event"})"),
              "{'delay': 100, 'event_type': 'EX', 'action_type': 'input', 'action': 'hello'}");
    // With the screen measured, fraction texts show the pixels they play on.
    ScreenWidth = 1920;
    ScreenHeight = 1080;
    EXPECT_EQ(form(R"({"delay": 5, "event_type": "EM", "action_type": "mouse move", "action": ["0.677084%", "0.5%"]})"),
              "mouse move at (1300, 540) ['0.677084%', '0.5%'] after 5ms");
    EXPECT_EQ(form(R"({"delay": 5, "event_type": "EM", "action_type": "mouse move", "action": [100, 200]})"),
              "mouse move at [100, 200] after 5ms");
    EXPECT_EQ(form(R"({"delay": 5, "event_type": "EM", "action_type": "mouse move", "action": ["0,5%", "0.5%"]})"),
              "mouse move at ['0,5%', '0.5%'] after 5ms");
    ScreenWidth = measured[0];
    ScreenHeight = measured[1];
    ScriptEvent recorded(
        Json::parse(R"({"delay": 0, "event_type": "EM", "action_type": "mouse move", "action": [960, 540]})"));
    recorded.position_is_pair = true;
    EXPECT_EQ(recorded.to_string(), "mouse move at (960, 540) after 0ms");
    EXPECT_THROW(ScriptEvent(Json::parse(R"({"delay": 0, "event_type": "EK", "action_type": "key down"})")),
                 std::exception);
    EXPECT_THROW(recorder::init_recorder_front(nullptr, "Plan9"), std::exception);
}

TEST(RunScriptMetaTest, ResumeEndsALongSleepAndNegativeDelaysDoNotWait) {
    RunnerWait meta;
    meta.sleep(-1);
    meta.sleep(-100000);
    meta.sleep(0.9);
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        meta.sleep(600000);
        woke = true;
    });
    // The wake-up is not stored: keep sending until the sleeper has seen one.
    while (!woke) {
        meta.resume();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    sleeper.join();
    SUCCEED();
}

// A real plugin next to the program: each function prints its name and the
// node's "name", so the log shows what ran on which object, in order.
class RunnerPluginTest : public RunnerTest {
protected:
    void SetUp() override {
        RunnerTest::SetUp();
        test::write_file(folder.filePath("plugins/order/manifest.json5"),
                         "{name: 'order', version: '1', entry: 'order.lua', plugin_class: 'Order'}");
        test::write_file(folder.filePath("plugins/order/order.lua"), R"(
local Order = PluginInterface:extend()
local function say(word)
    return function(node) print(word .. " " .. tostring(node.content.name)) end
end
function Order:register_functions()
    return {
        first = say("first"), second = say("second"), third = say("third"),
        -- Busy for 350 ms of the process's processor time. Other threads'
        -- time counts too, so the call can take a little less wall time; the
        -- 50 ms to spare keep it above the 300 ms the test counts on.
        slow = function(node) local t = os.clock() while os.clock() - t < 0.35 do end end,
    }
end
return { Order = Order }
)");
        PluginManager::reload();
        log->clear();
    }

    // The plugins' lines and the events' text forms, in the order logged.
    std::vector<std::string> trail() {
        std::vector<std::string> out;
        for (const std::string& line : log->lines()) {
            if (line.rfind("INFO first", 0) == 0 || line.rfind("INFO second", 0) == 0 ||
                line.rfind("INFO third", 0) == 0 || line.rfind("DEBUG key", 0) == 0) {
                out.push_back(line);
            }
        }
        return out;
    }
};

TEST_F(RunnerPluginTest, AttachRunsBeforeEachObjectOfTheSequenceInListOrder) {
    const QString path = script("attach.json5", scripts(R"({"type": "sequence", "attach": ["second", "first"],
        "events": [)" + key_event("a", 0, R"(, "name": "A")") +
                                                        "," + key_event("b", 0, R"(, "name": "B")") + "]}"));
    play({path});
    EXPECT_THAT(trail(), ElementsAre("INFO second A", "INFO first A", "DEBUG key a down after 0ms", "INFO second B",
                                     "INFO first B", "DEBUG key b down after 0ms"));
}

TEST_F(RunnerPluginTest, ACallGroupRunsItsFunctionsInListOrder) {
    const QString path = script("group.json5", scripts(R"({"type": "custom", "name": "C",
        "call": ["third", "first", "second"]},)" + key_event("after")));
    play({path});
    EXPECT_THAT(trail(),
                ElementsAre("INFO third C", "INFO first C", "INFO second C", "DEBUG key after down after 0ms"));
}

TEST_F(RunnerPluginTest, ADelayAfterASlowPluginCallIsWaitedInFull) {
    // The timeline must restart after the call: counted from the wait before
    // it, the 200 ms would already have passed.
    std::vector<std::chrono::steady_clock::time_point> times;
    synthesizer->after_call = [&] { times.push_back(std::chrono::steady_clock::now()); };
    const std::string later = R"({"type": "event", "delay": 200, "event_type": "EK", "action_type": "key down",
        "action": [null, "b", 0]})";
    const QString path =
        script("slow.json5", scripts(key_event("a") + R"(, {"type": "custom", "call": ["slow"]}, )" + later));
    play({path});
    ASSERT_GE(times.size(), 2u) << testing::PrintToString(log->lines());
    EXPECT_GE(times[1] - times[0], std::chrono::milliseconds(300 + 200));
}
