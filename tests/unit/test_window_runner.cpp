#include "Event/ScriptEvent.h"
#include "Plugin/Manager.h"
#include "Util/Log.h"
#include "Util/Paths.h"
#include "runner/WindowRunner.h"
#include "platform/fake/RecordingSynthesizer.h"
#include "support/ProcessState.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace reprisa;
using test::key_event;
using test::scripts;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;
using ::testing::Not;

namespace {

// A synthesiser that other threads may look at while the runner plays.
class SharedSynthesizer : public test::RecordingSynthesizer {
public:
    SharedSynthesizer() {
        after_call = [this] {
            count = calls.size();
            if (on_call) {
                on_call(calls.back());
            }
        };
    }
    std::atomic<std::size_t> count{0};
    std::function<void(const std::string&)> on_call; // on the runner thread
};

// The window's runner with a look into its waits.
class ObservedRunner : public WindowRunner {
public:
    using WindowRunner::WindowRunner;
    std::function<void(double)> on_sleep;      // runner thread, as a delay begins
    std::function<void(std::int64_t)> on_pass; // runner thread, as a pass begins
    std::function<void()> on_parse_failure;    // runner thread, as the parse block is shown
    void sleep(double msecs) override {
        if (on_sleep) {
            on_sleep(msecs);
        }
        RunnerWait::sleep(msecs);
    }

protected:
    bool on_pass_start(std::int64_t pass) override {
        if (on_pass) {
            on_pass(pass);
        }
        return WindowRunner::on_pass_start(pass);
    }
    void on_parse_failed(const std::string& message) override {
        if (on_parse_failure) {
            on_parse_failure();
        }
        WindowRunner::on_parse_failed(message);
    }
};

class WindowRunnerTest : public test::ProcessStateTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        work_in_folder();
        log = test::capture_log();
        synthesizer = std::make_shared<SharedSynthesizer>();
        PluginManager::reload();
        log->clear();
    }

    QString script(const QString& name, const std::string& text) {
        test::write_file(folder.filePath(name), text);
        return folder.filePath(name);
    }

    // Notes every signal as the window would receive it: queued, in order.
    void watch(WindowRunner& runner) {
        QObject::connect(&runner, &WindowRunner::logSignal, &receiver,
                         [this](const QString& t) { seen.push_back("log " + t.toStdString()); });
        QObject::connect(&runner, &WindowRunner::statusTextSignal, &receiver,
                         [this](const QString& t) { seen.push_back("text " + t.toStdString()); });
        QObject::connect(&runner, &WindowRunner::playingSignal, &receiver,
                         [this](bool playing) { seen.push_back(playing ? "buttons off" : "buttons on"); });
        QObject::connect(&runner, &WindowRunner::endedSignal, &receiver, [this](bool) { seen.push_back("status"); });
        QObject::connect(&runner, &WindowRunner::playtuneSignal, &receiver,
                         [this](const QString& t) { seen.push_back("tune " + t.toStdString()); });
    }

    // Starts the runner, lets `during` act as the window meanwhile, and
    // delivers the runner's signals once it has ended.
    void play(WindowRunner& runner, const std::function<void()>& during = {}) {
        watch(runner);
        runner.playback = {synthesizer, 1920, 1080};
        runner.start();
        if (during) {
            during();
        }
        ASSERT_TRUE(runner.wait(20000));
        QCoreApplication::processEvents();
    }

    std::vector<std::string> texts() const {
        std::vector<std::string> result;
        for (const std::string& s : seen) {
            if (s.rfind("text ", 0) == 0) {
                result.push_back(s.substr(5));
            }
        }
        return result;
    }

    void wait_for_calls(std::size_t n) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (synthesizer->count < n && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // What the terminate hotkey does to a runner: the stop first, then the wake-up.
    static void terminate(WindowRunner& runner) {
        runner.stop();
        runner.resume();
    }

    std::shared_ptr<test::CapturingSink> log;
    std::shared_ptr<SharedSynthesizer> synthesizer;
    QObject receiver;
    std::vector<std::string> seen;
};

TEST_F(WindowRunnerTest, ReportsEveryPassAndEventInOrder) {
    ObservedRunner runner(script("demo.json5", scripts(key_event("a") + "," + key_event("b", 5))), 2);
    play(runner);
    EXPECT_THAT(seen, ElementsAre("buttons off", "tune start.wav", "text demo.json5 running..",
                                  "text demo.json5 running..... Looptimes [1/2]", "log key a down after 0ms",
                                  "log key b down after 5ms", "text demo.json5 running..... Looptimes [2/2]",
                                  "log key a down after 0ms", "log key b down after 5ms", "text finished", "buttons on",
                                  "status", "tune end.wav"));
    EXPECT_THAT(synthesizer->calls, ElementsAre("key a down", "key b down", "key a down", "key b down", "release all"));
    EXPECT_TRUE(log->contains("INFO demo.json5 running.."));
    EXPECT_TRUE(log->contains("INFO Script run finish"));
}

TEST_F(WindowRunnerTest, BackslashPathShowsOnlyTheFileName) {
    ObservedRunner runner(folder.path() + "\\old\\demo.json5", 1);
    play(runner);
    EXPECT_EQ(texts().front(), "demo.json5 running..");
}

TEST_F(WindowRunnerTest, EndlessRunCountsPassesUntilTerminated) {
    ObservedRunner runner(script("loop.json5", scripts(key_event("a", 1) + "," + key_event("b"))), 0);
    // Terminated within the third pass.
    synthesizer->on_call = [&](const std::string&) {
        if (synthesizer->calls.size() == 5) {
            terminate(runner);
        }
    };
    play(runner);
    const auto shown = texts();
    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(shown[1], "loop.json5 running..... Looptimes [1/0]");
    EXPECT_EQ(shown[3], "loop.json5 running..... Looptimes [3/0]");
    EXPECT_THAT(shown, Not(Contains("finished")));
    EXPECT_TRUE(log->contains("INFO Script run interrupted"));
    EXPECT_EQ(synthesizer->calls.back(), "release all");
    EXPECT_EQ(seen.back(), "tune end.wav");
}

TEST_F(WindowRunnerTest, TerminateCutsALongDelayYetItsEventStillPlays) {
    ObservedRunner runner(script("long.json5", scripts(key_event("a", 30000) + "," + key_event("b"))), 1);
    std::atomic<bool> waiting{false};
    runner.on_sleep = [&](double) { waiting = true; };
    play(runner, [&] {
        while (!waiting) {
            std::this_thread::yield();
        }
        // Right as the delay begins: the stop must not be lost before the wait.
        terminate(runner);
    });
    EXPECT_THAT(synthesizer->calls, ElementsAre("key a down", "release all"));
    EXPECT_TRUE(log->contains("INFO Script run interrupted"));
}

TEST_F(WindowRunnerTest, PauseDuringADelayLetsThatEventPlayAndHoldsTheNext) {
    ObservedRunner runner(script("p.json5", scripts(key_event("a") + "," + key_event("b", 20) + "," + key_event("c"))),
                          1);
    runner.on_sleep = [&](double msecs) {
        if (msecs == 20) {
            runner.set_pause(); // asked while b waits out its delay
        }
    };
    play(runner, [&] {
        wait_for_calls(2);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // a, b and the release for the pause.
        EXPECT_EQ(synthesizer->count, 3u) << "c played during the pause, or nothing was released for it";
        runner.resume();
    });
    // What b holds is let go for the pause and held again before c.
    EXPECT_THAT(synthesizer->calls, ElementsAre("key a down", "key b down", "release for pause", "press again",
                                                "key c down", "release all"));
    EXPECT_TRUE(log->contains("INFO Script run finish"));
}

TEST_F(WindowRunnerTest, PauseThenTerminateEndsWithoutAnotherObject) {
    ObservedRunner runner(script("pt.json5", scripts(key_event("a") + "," + key_event("b"))), 1);
    synthesizer->on_call = [&](const std::string& call) {
        if (call == "key a down") {
            runner.set_pause();
        }
    };
    play(runner, [&] {
        wait_for_calls(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        terminate(runner);
    });
    // Nothing is pressed again for a run that ends.
    EXPECT_THAT(synthesizer->calls, ElementsAre("key a down", "release for pause", "release all"));
    EXPECT_TRUE(log->contains("INFO Script run interrupted"));
    EXPECT_THAT(seen, IsSupersetOf({"buttons on", "status", "tune end.wav"}));
}

TEST_F(WindowRunnerTest, SubScriptsPlayTheirOwnPassesWithTheirOwnTexts) {
    script("one.json5", scripts(key_event("1")));
    script("two.json5", scripts(key_event("2")));
    // Relative subroutine paths are taken from the working directory.
    ObservedRunner runner(
        script("main.json5", scripts(R"({"type": "subroutine", "path": ["one.json5", "two.json5"]})")), 2);
    play(runner);
    EXPECT_THAT(texts(), ElementsAre("main.json5 running..", "main.json5 running..... Looptimes [1/2]",
                                     "one.json5 running..", "one.json5 running..... Looptimes [1/2]",
                                     "one.json5 running..... Looptimes [2/2]", "finished", "two.json5 running..",
                                     "two.json5 running..... Looptimes [1/2]", "two.json5 running..... Looptimes [2/2]",
                                     "finished", "main.json5 running..... Looptimes [2/2]", "one.json5 running..",
                                     "one.json5 running..... Looptimes [1/2]", "one.json5 running..... Looptimes [2/2]",
                                     "finished", "two.json5 running..", "two.json5 running..... Looptimes [1/2]",
                                     "two.json5 running..... Looptimes [2/2]", "finished", "finished"));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "buttons off"), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "buttons on"), 1);
    EXPECT_EQ(seen.back(), "tune end.wav");
    EXPECT_EQ(synthesizer->calls.size(), 9u);
}

TEST_F(WindowRunnerTest, FailingAttachGroupIsReportedOnceAndObjectsStillRun) {
    ObservedRunner runner(script("attach.json5", scripts(R"({"type": "sequence", "attach": 5, "events": [)" +
                                                         key_event("a") + "," + key_event("b") + "]}")),
                          1);
    play(runner);
    EXPECT_THAT(synthesizer->calls, ElementsAre("key a down", "key b down", "release all"));
    const std::string english = "log An error occurred while calling 5, please check log file";
    EXPECT_EQ(std::count(seen.begin(), seen.end(), english), 2);
    // In one language: the window translates the line.
    EXPECT_TRUE(std::none_of(seen.begin(), seen.end(), [](const std::string& line) {
        return std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    }));
    EXPECT_EQ(log->count("ERROR "), 2u);
}

TEST_F(WindowRunnerTest, NoScriptSelectedEndsAtOnceWithoutSound) {
    ObservedRunner runner("", 1);
    play(runner);
    EXPECT_THAT(seen, ElementsAre("text script not found, please record first!", "status"));
    EXPECT_TRUE(log->contains("WARNING Script not found, please record first!"));
    EXPECT_TRUE(synthesizer->calls.empty());
}

TEST_F(WindowRunnerTest, LegacyGrammarPlaysAndUnreadableGrammarShowsTheParseBlock) {
    ObservedRunner legacy(QString(REPRISA_TEST_DATA) + "/parser/legacy.json5", 1);
    play(legacy);
    EXPECT_TRUE(log->contains("WARNING Failed to parse script, maybe it is using legacy grammar"));
    EXPECT_THAT(synthesizer->calls, ElementsAre("left down", "key A down", "release all"));

    seen.clear();
    // Neither grammar, no JSON5 at all, and a function no plugin registers:
    // each shows the block (with the place of the fault where it has one),
    // plays no pass, however many were asked (0: until stopped), and ends as
    // failed, also when a stop comes after the read failed.
    const struct {
        const char* text;
        const char* message;
        int runtimes;
        bool stopped;
    } unreadable[] = {
        {"42", "log The script is neither a map", 2, false},
        {"{scripts: [\n  {type: \"event\",, delay: 0}]}", "broken.json5:2:18: syntax error: ", 2, false},
        {"42", "log The script is neither a map", 0, false},
        {"{scripts: [{type: 'if', judge: 'no_such_judge', do: [], else: []}]}",
         "broken.json5:1:32: scripts[0]: no plugin registers the function 'no_such_judge'", 0, false},
        {"42", "log The script is neither a map", 2, true},
    };
    for (const auto& c : unreadable) {
        SCOPED_TRACE(std::string(c.text) + (c.stopped ? ", stopped" : ""));
        seen.clear();
        synthesizer->calls.clear();
        ObservedRunner broken(script("broken.json5", c.text), c.runtimes);
        if (c.stopped) {
            broken.on_parse_failure = [&] { terminate(broken); };
        }
        play(broken);
        ASSERT_GE(seen.size(), 5u);
        EXPECT_EQ(seen[2], "text broken.json5 running..");
        EXPECT_EQ(seen[3], "log ==============\nAn error occurred while parsing script");
        EXPECT_EQ(seen[4].rfind("log ", 0), 0u) << seen[4];
        EXPECT_NE(seen[4].find(c.message), std::string::npos) << seen[4];
        EXPECT_EQ(seen[5], "log ==============");
        for (const std::string& text : texts()) {
            EXPECT_EQ(text.find("Looptimes"), std::string::npos) << text;
        }
        EXPECT_EQ(texts().back(), WindowRunner::kParseFailedText);
        EXPECT_TRUE(broken.failed());
        EXPECT_THAT(synthesizer->calls, ElementsAre("release all"));
    }
}

TEST_F(WindowRunnerTest, RuntimeFailureShowsItsBlockAndTheCallingScriptGoesOn) {
    script("sub.json5", scripts(key_event("s")));
    ObservedRunner runner(
        script("main.json5", scripts(R"({"type": "subroutine", "path": ["sub.json5"]},)" + key_event("after"))), 1);
    runner.on_pass = [&](int) {
        if (runner.isRunning() && synthesizer->count == 0 && log->contains("INFO sub.json5 running..")) {
            throw Error("the disk went away");
        }
    };
    play(runner);
    EXPECT_TRUE(log->contains("ERROR Run error: the disk went away"));
    const std::vector<std::string> block = {"log ==============\nAn error occurred during runtime",
                                            "log the disk went away",
                                            "log ==============", "log script run failed, please check your log file"};
    EXPECT_NE(std::search(seen.begin(), seen.end(), block.begin(), block.end()), seen.end());
    EXPECT_THAT(synthesizer->calls, ElementsAre("key after down", "release all"));
    EXPECT_EQ(seen.back(), "tune end.wav");
}

TEST_F(WindowRunnerTest, StateSetToIdleBeforeAPassEndsTheRunAsBroken) {
    ObservedRunner runner(script("x.json5", scripts(key_event("a"))), 3);
    runner.stop();
    play(runner);
    EXPECT_TRUE(synthesizer->calls == std::vector<std::string>{"release all"});
    EXPECT_EQ(texts().back(), "broken");
}

TEST_F(WindowRunnerTest, TerminateEndsAPluginFunctionThatNeverReturns) {
    test::write_file(folder.filePath("plugins/spin/manifest.json5"),
                     R"({name: "spin", version: "1", entry: "spin.lua", plugin_class: "Spin"})");
    test::write_file(folder.filePath("plugins/spin/spin.lua"), R"(
        local Spin = PluginInterface:extend()
        function Spin:register_functions()
            return {forever = function(node) while true do end end}
        end
        return {Spin = Spin})");
    PluginManager::reload();
    ObservedRunner runner(
        script("spin.json5",
               scripts(key_event("a") + R"(, {"type": "custom", "call": ["forever"]},)" + key_event("b"))),
        1);
    play(runner, [&] {
        wait_for_calls(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        terminate(runner);
    });
    EXPECT_THAT(synthesizer->calls, ElementsAre("key a down", "release all"));
    EXPECT_TRUE(log->contains("Plugin function 'forever' stopped"));
}

} // namespace
