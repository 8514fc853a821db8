// The macOS listener's taps, played by the recording stand-in of Quartz on the
// taps' own threads: what each event becomes, a tap the system turned off, and
// F9 stopping a run through the keyboard tap.
#include "Event/ScriptEvent.h"
#include "Recorder/Recorder.h"
#include "Recorder/RecordingState.h"
#include "Recorder/UniversalRecorder.h"
#include "Recorder/globals.h"
#include "input/InputListener.h"
#include "input/InputSynthesizer.h"
#include "input/Platform.h"
#include "platform/fake/FakeQuartz.h"
#include "runner/CommandLineRunner.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace reprisa::mac {
namespace {

using fake::FakeQuartz;

// What the listener's callbacks were given, one text each, and on which threads.
struct Heard {
    std::mutex mutex;
    std::vector<std::string> calls;
    std::set<std::thread::id> threads;

    void note(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
        threads.insert(std::this_thread::get_id());
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        return std::exchange(calls, {});
    }
};

std::string key_text(const ListenerKey& key) {
    std::string text = key.special_name ? *key.special_name : key.character ? "'" + *key.character + "'" : "none";
    return text + (key.code ? " " + std::to_string(*key.code) : "");
}

CGEventRef mouse(CGEventType type, double x, double y, CGMouseButton button = kCGMouseButtonLeft) {
    return CGEventCreateMouseEvent(nullptr, type, CGPoint{x, y}, button);
}

CGEventRef key(CGKeyCode code, bool down, CGEventFlags flags = 0) {
    CGEventRef event = CGEventCreateKeyboardEvent(nullptr, code, down);
    CGEventSetFlags(event, flags);
    return event;
}

CGEventRef flags_changed(CGKeyCode code, CGEventFlags flags) {
    CGEventRef event = key(code, true, flags);
    return event;
}

class MacListener : public ::testing::Test {
protected:
    void SetUp() override {
        quartz.reset();
        listener = configure_input({}).create_input_listener();
        listener->start_mouse({
            [this](double x, double y) { heard.note("move " + std::to_string(int(x)) + "," + std::to_string(int(y))); },
            [this](double x, double y, ListenerButton button, bool pressed) {
                const char* names[] = {"left", "right", "middle", "other"};
                heard.note(std::string(names[static_cast<int>(button)]) + (pressed ? " down " : " up ") +
                           std::to_string(int(x)) + "," + std::to_string(int(y)));
            },
            [this](double, double, int dx, int dy) {
                heard.note("scroll " + std::to_string(dx) + "," + std::to_string(dy));
            },
        });
        listener->start_keyboard({
            [this](const ListenerKey& key) { heard.note("press " + key_text(key)); },
            [this](const ListenerKey& key) { heard.note("release " + key_text(key)); },
        });
    }

    FakeQuartz& quartz = FakeQuartz::get();
    Heard heard;
    std::shared_ptr<InputListener> listener;
};

TEST_F(MacListener, TapsListenOnlyOnThreadsOfTheirOwn) {
    std::lock_guard lock(quartz.mutex);
    ASSERT_GE(quartz.taps.size(), 2u);
    for (auto tap = quartz.taps.end() - 2; tap != quartz.taps.end(); ++tap) {
        EXPECT_EQ(tap->options, kCGEventTapOptionListenOnly);
        EXPECT_TRUE(tap->enabled);
    }
}

TEST_F(MacListener, MouseEventsInPoints) {
    const struct {
        CGEventType type;
        CGEventRef event;
        std::string heard;
    } cases[] = {
        {kCGEventMouseMoved, mouse(kCGEventMouseMoved, 720, 450), "move 720,450"},
        {kCGEventLeftMouseDragged, mouse(kCGEventLeftMouseDragged, 10, 20), "move 10,20"},
        {kCGEventLeftMouseDown, mouse(kCGEventLeftMouseDown, 1, 2), "left down 1,2"},
        {kCGEventRightMouseUp, mouse(kCGEventRightMouseUp, 3, 4, kCGMouseButtonRight), "right up 3,4"},
        {kCGEventOtherMouseDown, mouse(kCGEventOtherMouseDown, 5, 6, kCGMouseButtonCenter), "middle down 5,6"},
        {kCGEventOtherMouseUp, mouse(kCGEventOtherMouseUp, 5, 6, CGMouseButton(3)), "other up 5,6"},
        {kCGEventScrollWheel, CGEventCreateScrollWheelEvent(nullptr, kCGScrollEventUnitLine, 2, -3, 1), "scroll -1,-3"},
    };
    for (const auto& c : cases) {
        quartz.deliver(c.type, c.event);
        EXPECT_EQ(heard.take(), std::vector<std::string>{c.heard});
    }
    // A trackpad's movement of less than a line is no wheel step.
    quartz.deliver(kCGEventScrollWheel, CGEventCreateScrollWheelEvent(nullptr, kCGScrollEventUnitPixel, 1, 0));
    EXPECT_TRUE(heard.take().empty());
    EXPECT_EQ(heard.threads.count(std::this_thread::get_id()), 0u) << "callbacks run on the tap threads";
}

// Special keys by the vocabulary's macOS column; other keys by the character
// of the current layout, also when Control turns it into a control character.
TEST_F(MacListener, KeyNamesFromCodesAndTheLayout) {
    const struct {
        CGEventType type;
        CGEventRef event;
        std::vector<std::string> heard;
    } cases[] = {
        {kCGEventKeyDown, key(0x65, true), {"press f9 101"}},
        {kCGEventKeyUp, key(0x74, false), {"release page_up 116"}},
        {kCGEventKeyDown, key(0x00, true), {"press 'a' 0"}},
        {kCGEventKeyDown, key(0x00, true, kCGEventFlagMaskShift), {"press 'A' 0"}},
        {kCGEventKeyDown, key(0x00, true, kCGEventFlagMaskControl), {"press 'a' 0"}},
        {kCGEventKeyUp, key(0x12, false, kCGEventFlagMaskCommand), {"release '1' 18"}},
        {kCGEventKeyDown, key(0x0B, true), {"press none 11"}}, // the layout types nothing there
        // Modifiers come as flag changes; one flag stands for both sides.
        {kCGEventFlagsChanged, flags_changed(0x38, kCGEventFlagMaskShift), {"press shift 56"}},
        {kCGEventFlagsChanged, flags_changed(0x3C, kCGEventFlagMaskShift), {"press shift_r 60"}},
        {kCGEventFlagsChanged, flags_changed(0x38, kCGEventFlagMaskShift), {"release shift 56"}},
        {kCGEventFlagsChanged, flags_changed(0x3C, 0), {"release shift_r 60"}},
        {kCGEventFlagsChanged, flags_changed(0x37, kCGEventFlagMaskCommand), {"press cmd 55"}},
        {kCGEventFlagsChanged,
         flags_changed(0x39, kCGEventFlagMaskAlphaShift),
         {"press caps_lock 57", "release caps_lock 57"}},
        {kCGEventFlagsChanged, flags_changed(0x3F, kCGEventFlagMaskSecondaryFn), {}}, // Fn has no name
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        quartz.deliver(cases[i].type, cases[i].event);
        EXPECT_EQ(heard.take(), cases[i].heard);
    }
}

// The system turns a tap off when its callback keeps it waiting; the
// listener turns it back on, says so once, and goes on hearing.
TEST_F(MacListener, ATapTurnedOffByATimeoutIsTurnedOnAgain) {
    auto log = test::capture_log();
    quartz.time_out_taps();
    {
        std::lock_guard lock(quartz.mutex);
        for (auto tap = quartz.taps.end() - 2; tap != quartz.taps.end(); ++tap) {
            EXPECT_TRUE(tap->enabled);
            EXPECT_EQ(tap->enables, 2);
        }
    }
    EXPECT_EQ(log->count("WARNING The input event tap was disabled by a timeout; enabling it again"), 2u);
    quartz.deliver(kCGEventKeyDown, key(0x65, true));
    EXPECT_EQ(heard.take(), std::vector<std::string>{"press f9 101"});
}

TEST_F(MacListener, StoppingEndsTheTapThreads) {
    listener.reset();
    std::lock_guard lock(quartz.mutex);
    EXPECT_TRUE(quartz.ports.empty());
    for (const auto& tap : quartz.taps) {
        EXPECT_FALSE(tap.enabled);
    }
}

// The recorder divides the tap's points by the synthesiser's screen size in
// points, so a recorded fraction plays back on the same place.
TEST(MacRecording, FractionsOfTheScreenInPoints) {
    auto& quartz = FakeQuartz::get();
    quartz.reset();
    const auto synthesizer = configure_input({}).create_input_synthesizer();
    ScreenWidth = synthesizer->screen_width();
    ScreenHeight = synthesizer->screen_height();
    recorder::mouse_interval_ms = 200;
    {
        std::lock_guard lock(recorder::recorder_mutex);
        recorder::latest_time = -1;
    }
    // A second between inputs, so that no move is left out for the interval.
    std::atomic<std::int64_t> now{1'000'000};
    recorder::UniversalRecorder recorder([&now] { return now += 1000; });
    std::mutex mutex;
    std::vector<nlohmann::ordered_json> actions;
    QObject::connect(
        &recorder.record_signals(), &recorder::RecordSignal::event_signal, &recorder.record_signals(),
        [&](const ScriptEvent& event) {
            std::lock_guard lock(mutex);
            actions.push_back(event.action);
        },
        Qt::DirectConnection);
    const auto listener = configure_input({}).create_input_listener();
    recorder.setuphook(*listener);
    quartz.deliver(kCGEventLeftMouseDown, mouse(kCGEventLeftMouseDown, 720, 225));
    synthesizer->move_to(360, 900);
    quartz.deliver(kCGEventMouseMoved, CGEventCreate(nullptr)); // where playback put the cursor
    std::lock_guard lock(mutex);
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0], nlohmann::ordered_json::parse("[0.5, 0.25]"));
    EXPECT_EQ(actions[1], nlohmann::ordered_json::parse("[0.25, 1.0]"));
}

bool wait_until(const std::function<bool()>& done, int msecs) {
    QDeadlineTimer deadline(msecs);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

// The command line's stop key, as the player wires it: F9 seen by the
// keyboard tap ends the wait of a running script, and nothing after it plays.
// The recorder front is process-wide, so this is the only test that uses it.
TEST(MacStopKey, F9SeenByTheTapStopsARun) {
    auto& quartz = FakeQuartz::get();
    quartz.reset();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString script = folder.filePath("wait.json5");
    test::write_file(script, R"({scripts: [
        {type: "event", delay: 30000, event_type: "EM", action_type: "mouse move", action: ['0.5%', '0.25%']},
        {type: "event", delay: 0, event_type: "EM", action_type: "mouse move", action: [700, 700]},
    ]})");

    StopFlag flag;
    CommandLineRunner runner({script}, 0, flag);
    const Backend backend = configure_input({});
    runner.playback = init_event_front(backend.create_input_synthesizer());
    const auto front = recorder::init_recorder_front(backend.create_input_listener(), "Darwin");
    front->pass_only_keys({"f9"});
    front->setuphook(true);
    front->set_callback(&runner, [&](const ScriptEvent& event) {
        if (event.action.is_array() && event.action.size() >= 2 && event.action[1] == "f9") {
            flag.value = true;
            runner.resume();
        }
    });
    runner.start();
    // The run waits in its first event's delay.
    QThread::msleep(200);
    EXPECT_FALSE(runner.isFinished());
    quartz.deliver(kCGEventKeyDown, key(0x64, true)); // F8: not the stop key
    QThread::msleep(100);
    EXPECT_FALSE(runner.isFinished());

    QDeadlineTimer since_f9(5000);
    quartz.deliver(kCGEventKeyDown, key(0x65, true));
    EXPECT_TRUE(wait_until([&] { return runner.isFinished(); }, 5000)) << "F9 ends the run";
    EXPECT_FALSE(since_f9.hasExpired());
    runner.wait();
    front->dispose();

    std::lock_guard lock(quartz.mutex);
    ASSERT_EQ(quartz.posted.size(), 1u) << "the cut-short event plays, the next one does not";
    EXPECT_EQ(quartz.posted[0].at.x, 720) << "fractions of the screen in points";
    EXPECT_EQ(quartz.posted[0].at.y, 225);
}

} // namespace
} // namespace reprisa::mac
