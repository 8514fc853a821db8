#include "Recorder/Recorder.h"
#include "Recorder/UniversalRecorder.h"
#include "Recorder/globals.h"
#include "Util/Log.h"
#include "support/ProcessState.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QThread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace reprisa;
using namespace reprisa::recorder;

namespace {

void reset_latest_time(std::int64_t value = -1) {
    std::lock_guard lock(recorder_mutex);
    latest_time = value;
}

std::int64_t read_latest_time() {
    std::lock_guard lock(recorder_mutex);
    return latest_time;
}

// A clock the test moves by hand.
struct FakeClock {
    std::atomic<std::int64_t> now{1'000'000};
    Clock clock() {
        return [this] { return now.load(); };
    }
};

ListenerKey special(const std::string& name, std::optional<long long> code = 1) {
    return {name, std::nullopt, code};
}
ListenerKey character(std::optional<std::string> text, std::optional<long long> code) {
    return {std::nullopt, std::move(text), code};
}

// Everything one recorder emits, in order, delivered directly (same thread).
struct Collected {
    std::vector<ScriptEvent> events;
    std::vector<std::pair<double, double>> positions;
    std::vector<std::string> order;
};

class RecorderTest : public test::ProcessStateTest {
protected:
    void SetUp() override {
        ScreenWidth = 1920;
        ScreenHeight = 1080;
        mouse_interval_ms = 200;
        reset_latest_time();
        QObject::connect(&recorder.record_signals(), &RecordSignal::event_signal, &recorder.record_signals(),
                         [this](const ScriptEvent& event) {
                             got.events.push_back(event);
                             got.order.push_back("event");
                         });
        QObject::connect(&recorder.record_signals(), &RecordSignal::cursor_pos_change, &recorder.record_signals(),
                         [this](double x, double y) {
                             got.positions.emplace_back(x, y);
                             got.order.push_back("cursor");
                         });
    }

    FakeClock time;
    UniversalRecorder recorder{time.clock()};
    Collected got;
};

} // namespace

TEST(DelayRule, FollowsTheStepsInOrder) {
    FakeClock time;
    mouse_interval_ms = 200;
    reset_latest_time();
    // The first input after start carries 0, even a move.
    EXPECT_EQ(apply_delay_rule(ActionType::mouse_move, time.clock()), 0);
    EXPECT_EQ(read_latest_time(), time.now);

    const std::int64_t accepted_at = time.now;
    time.now += 199;
    EXPECT_EQ(apply_delay_rule(ActionType::mouse_move, time.clock()), -1);
    EXPECT_EQ(read_latest_time(), accepted_at) << "a dropped move leaves latest_time";
    time.now += 1; // exactly the interval: the test is strictly smaller
    EXPECT_EQ(apply_delay_rule(ActionType::mouse_move, time.clock()), 200);

    // Clicks, wheel turns and keys are never dropped, and the interval counts
    // from them.
    for (const ActionType type : {ActionType::mouse_left_down, ActionType::mouse_wheel_up, ActionType::key_down}) {
        time.now += 5;
        EXPECT_EQ(apply_delay_rule(type, time.clock()), 5) << action_type_name(type);
    }
    time.now += 150;
    EXPECT_EQ(apply_delay_rule(ActionType::mouse_move, time.clock()), -1);

    // A change of the interval applies from the next input on.
    RecorderFront().set_interval(100);
    EXPECT_EQ(mouse_interval_ms.load(), 100);
    EXPECT_EQ(apply_delay_rule(ActionType::mouse_move, time.clock()), 150);
}

TEST(DelayRule, IntervalZeroMeansAlmostNever) {
    FakeClock time;
    mouse_interval_ms = 0;
    reset_latest_time(time.now);
    time.now += 999998;
    EXPECT_EQ(apply_delay_rule(ActionType::mouse_move, time.clock()), -1);
    time.now += 1;
    EXPECT_EQ(apply_delay_rule(ActionType::mouse_move, time.clock()), 999999);
    time.now += 1;
    EXPECT_EQ(apply_delay_rule(ActionType::key_up, time.clock()), 1);
    mouse_interval_ms = 200;
}

TEST(DelayRule, ClockSetBackGivesNegativeDelays) {
    FakeClock time;
    mouse_interval_ms = 200;
    reset_latest_time(time.now);
    time.now -= 5000;
    EXPECT_EQ(apply_delay_rule(ActionType::mouse_move, time.clock()), -1);
    EXPECT_EQ(apply_delay_rule(ActionType::key_down, time.clock()), -5000);
    EXPECT_EQ(read_latest_time(), time.now);
}

TEST(DelayRule, ConcurrentCallersNeverShareAnAcceptedInstant) {
    // Each accepted input advances latest_time once: with a clock that ticks
    // on every reading, the delays of all threads add up to the time spent.
    std::atomic<std::int64_t> ticks{0};
    const Clock clock = [&] { return ++ticks; };
    reset_latest_time(0);
    std::atomic<std::int64_t> total{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                total += apply_delay_rule(ActionType::key_down, clock);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Two readings per call; every delay spans from one call's second reading to
    // the next call's first.
    EXPECT_EQ(total.load(), read_latest_time() - 8000);
}

TEST(Front, ModifierNamesPerPlatform) {
    const std::vector<std::string> unix_names = {"win", "shiftright", "shift", "ctrlright", "ctrl", "altright", "alt"};
    EXPECT_EQ(key_combination_trigger_for("Linux"), unix_names);
    EXPECT_EQ(key_combination_trigger_for("Darwin"), unix_names);
    EXPECT_EQ(key_combination_trigger_for("Windows"),
              (std::vector<std::string>{"lwin", "lshift", "rshift", "lcontrol", "rcontrol", "lmenu", "rmenu"}));
    // The right-hand Windows or Command key is no modifier anywhere; the listener
    // names it cmd_r.
    for (const char* os : {"Linux", "Windows"}) {
        EXPECT_THAT(key_combination_trigger_for(os), ::testing::Not(::testing::Contains("cmd_r")));
        EXPECT_THAT(key_combination_trigger_for(os), ::testing::Not(::testing::Contains("rwin")));
    }
    try {
        key_combination_trigger_for("Plan9");
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "Unsupported platform 'Plan9'");
    }
}

TEST(Front, SwapMouseMapExchangesLeftAndRight) {
    EXPECT_EQ(swapmousemap.size(), 4u);
    EXPECT_EQ(swapmousemap.at("mouse left down"), "mouse right down");
    EXPECT_EQ(swapmousemap.at("mouse right up"), "mouse left up");
}

TEST_F(RecorderTest, AcceptedMoveGivesFractionsThenThePosition) {
    recorder.on_move(960, 540);
    ASSERT_EQ(got.events.size(), 1u);
    const ScriptEvent& event = got.events[0];
    EXPECT_EQ(event.delay, 0);
    EXPECT_EQ(event.event_type, "EM");
    EXPECT_EQ(event.action_type, "mouse move");
    EXPECT_TRUE(event.action[0].is_number_float() && event.action[1].is_number_float());
    EXPECT_EQ(event.action, Json::array({0.5, 0.5}));
    EXPECT_TRUE(event.position_is_pair);
    EXPECT_EQ(got.positions, (std::vector<std::pair<double, double>>{{960, 540}}));
    EXPECT_EQ(got.order, (std::vector<std::string>{"event", "cursor"}));

    // Whole fractions stay non-integer numbers; off-screen positions pass as they
    // are.
    time.now += 300;
    recorder.on_move(1920, -108);
    ASSERT_EQ(got.events.size(), 2u);
    EXPECT_TRUE(got.events[1].action[0].is_number_float());
    EXPECT_EQ(got.events[1].action, Json::array({1.0, -0.1}));
    EXPECT_EQ(got.events[1].delay, 300);
}

TEST_F(RecorderTest, MoveInsideTheIntervalEmitsNothing) {
    recorder.on_move(10, 10);
    time.now += 50;
    recorder.on_move(20, 20);
    EXPECT_EQ(got.events.size(), 1u);
    EXPECT_EQ(got.positions.size(), 1u);
    time.now += 150; // 200 since the accepted move
    recorder.on_move(30, 30);
    ASSERT_EQ(got.events.size(), 2u);
    EXPECT_EQ(got.events[1].delay, 200);
}

TEST_F(RecorderTest, ClicksAndWheelTurns) {
    recorder.on_move(100, 100);
    struct Case {
        ListenerButton button;
        bool pressed;
        const char* action_type;
    };
    const Case cases[] = {
        {ListenerButton::Left, true, "mouse left down"},     {ListenerButton::Left, false, "mouse left up"},
        {ListenerButton::Right, true, "mouse right down"},   {ListenerButton::Right, false, "mouse right up"},
        {ListenerButton::Middle, true, "mouse middle down"}, {ListenerButton::Middle, false, "mouse middle up"},
    };
    for (const Case& c : cases) {
        time.now += 1;
        recorder.on_click(480, 270, c.button, c.pressed);
        ASSERT_FALSE(got.events.empty());
        EXPECT_EQ(got.events.back().action_type, c.action_type);
        EXPECT_EQ(got.events.back().delay, 1);
        EXPECT_EQ(got.events.back().action, Json::array({0.25, 0.25}));
    }
    EXPECT_EQ(got.positions.size(), 1u) << "clicks report no cursor position";

    recorder.on_scroll(0, 0, 1, 0);
    recorder.on_scroll(0, 0, 0, -3);
    recorder.on_scroll(0, 0, 0, 2);
    ASSERT_EQ(got.events.size(), 10u);
    EXPECT_EQ(got.events[7].action_type, "mouse wheel up");
    EXPECT_EQ(got.events[8].action_type, "mouse wheel down");
    EXPECT_EQ(got.events[9].action_type, "mouse wheel up");
    EXPECT_EQ(got.positions.size(), 1u);
}

TEST_F(RecorderTest, UnnamedButtonGivesNoEventAndKeepsLatestTime) {
    recorder.on_click(1, 1, ListenerButton::Left, true);
    const std::int64_t before = read_latest_time();
    time.now += 10;
    recorder.on_click(1, 1, ListenerButton::Other, true);
    recorder.on_click(1, 1, ListenerButton::Other, false);
    EXPECT_EQ(got.events.size(), 1u);
    EXPECT_EQ(read_latest_time(), before);
}

TEST_F(RecorderTest, KeyNamesCodesAndTheNumRule) {
    struct Case {
        ListenerKey key;
        Json code;
        std::string name;
    };
    const Case cases[] = {
        {special("page_up", 0xff55), 0xff55, "pageup"},
        {special("page_down"), 1, "pagedown"},
        {special("f9", 0xffc6), 0xffc6, "f9"},
        {special("shift_r"), 1, "shiftright"},
        {special("ctrl_r"), 1, "ctrlright"},
        {special("alt_r"), 1, "altright"},
        {special("cmd"), 1, "win"},
        {special("caps_lock"), 1, "capslock"},
        {special("num_lock"), 1, "numlock"},
        {special("print_screen"), 1, "printscreen"},
        {special("shift"), 1, "shift"},
        {special("cmd_r", std::nullopt), nullptr, "cmd_r"},
        {character("A", 0x41), 0x41, "A"},
        {character("5", std::nullopt), nullptr, "num5"},
        {character("5", 0x35), 0x35, "5"},
        {character("0", std::nullopt), nullptr, "num0"},
        {character("55", std::nullopt), nullptr, "55"},
        {character("é", 0xe9), 0xe9, "é"},
    };
    for (const Case& c : cases) {
        const auto event = recorder.get_keyboard_event(c.key, ActionType::key_down);
        ASSERT_TRUE(event.has_value()) << c.name;
        EXPECT_EQ(event->event_type, "EK");
        EXPECT_EQ(event->action_type, "key down");
        EXPECT_EQ(event->action, Json::array({c.code, c.name, 0})) << c.name;
        EXPECT_TRUE(event->action[2].is_number_integer());
    }
}

TEST_F(RecorderTest, PressAndReleaseEmitKeyEvents) {
    recorder.on_press(character("a", 0x61));
    time.now += 105;
    recorder.on_release(character("a", 0x61));
    ASSERT_EQ(got.events.size(), 2u);
    EXPECT_EQ(got.events[0].action_type, "key down");
    EXPECT_EQ(got.events[0].delay, 0);
    EXPECT_EQ(got.events[1].to_string(), "key a up after 105ms");
    EXPECT_TRUE(got.positions.empty());
}

TEST_F(RecorderTest, OnlyThePassedKeyNamesAreEmittedInAnyCase) {
    recorder.pass_only_keys({"f9"});
    recorder.on_press(character("a", 0x61));
    recorder.on_press(special("f9"));
    recorder.on_release(special("F9"));
    recorder.on_press(special("f10"));
    recorder.on_press(character("9", 0x39));
    ASSERT_EQ(got.events.size(), 2u);
    EXPECT_EQ(got.events[0].to_string(), "key f9 down after 0ms");
    EXPECT_EQ(got.events[1].action, Json::array({1, "F9", 0}));
}

TEST_F(RecorderTest, NamelessKeyGivesNoEventButAdvancesLatestTime) {
    time.now += 7;
    recorder.on_press(character(std::nullopt, 0x1008ff00));
    recorder.on_press(character(std::nullopt, std::nullopt));
    EXPECT_TRUE(got.events.empty());
    EXPECT_EQ(read_latest_time(), time.now);
}

TEST_F(RecorderTest, ClockSetBackMakesNoEvent) {
    recorder.on_press(special("esc"));
    time.now -= 1000;
    recorder.on_press(special("esc"));
    time.now -= 1;
    recorder.on_click(5, 5, ListenerButton::Left, true);
    time.now -= 1;
    recorder.on_scroll(5, 5, 0, 1);
    EXPECT_EQ(got.events.size(), 1u);
    time.now += 1;
    recorder.on_scroll(5, 5, 0, 1);
    EXPECT_EQ(got.events.size(), 2u);
}

TEST_F(RecorderTest, CallbackFailureIsLoggedAndGoesNoFurther) {
    auto log = test::capture_log();
    ScreenWidth = 0;
    EXPECT_NO_THROW(recorder.on_move(1, 1));
    EXPECT_TRUE(got.events.empty());
    EXPECT_TRUE(log->contains("ERROR record a mouse move failed: The screen size is not known"));
    ScreenWidth = 1920;
    recorder.on_move(1, 1);
    EXPECT_EQ(got.events.size(), 1u);
}

namespace {

// Records which listeners were started and keeps their callbacks, so a test can
// play the listener threads.
class FakeListener : public InputListener {
public:
    void start_mouse(MouseCallbacks callbacks) override { mouse = std::move(callbacks); }
    void start_keyboard(KeyboardCallbacks callbacks) override { keyboard = std::move(callbacks); }
    std::optional<MouseCallbacks> mouse;
    std::optional<KeyboardCallbacks> keyboard;
};

bool wait_until(const std::function<bool()>& done) {
    QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

} // namespace

TEST(UniversalRecorderSetup, CommandLineStartsTheKeyboardOnly) {
    for (const bool commandline : {true, false}) {
        FakeListener listener;
        UniversalRecorder recorder;
        recorder.setuphook(listener, commandline);
        EXPECT_TRUE(listener.keyboard.has_value());
        EXPECT_EQ(listener.mouse.has_value(), !commandline);
    }
}

TEST(FrontLifecycle, ReceiversOnTheirOwnThreadUntilDisposed) {
    EXPECT_THROW(init_recorder_front(nullptr, "Linux")->setuphook(), Error) << "no listener";
    auto listener = std::make_shared<FakeListener>();
    const std::shared_ptr<RecorderFront> front = init_recorder_front(listener, "Linux");
    EXPECT_EQ(key_combination_trigger.front(), "win");
    ScreenWidth = 1920;
    ScreenHeight = 1080;
    mouse_interval_ms = 200;
    reset_latest_time();

    front->setuphook();
    ASSERT_TRUE(listener->mouse && listener->keyboard);
    EXPECT_THROW(front->setuphook(), Error) << "called once per front";

    QObject receiver;
    std::vector<std::string> first;
    std::vector<std::string> second;
    std::vector<std::pair<double, double>> positions;
    std::vector<Qt::HANDLE> threads;
    front->set_callback(&receiver, [&](const ScriptEvent& event) {
        first.push_back(event.action_type.get<std::string>());
        threads.push_back(QThread::currentThreadId());
    });
    front->set_callback(&receiver,
                        [&](const ScriptEvent& event) { second.push_back(event.action_type.get<std::string>()); });
    front->set_cursor_pose_change(&receiver, [&](double x, double y) { positions.emplace_back(x, y); });

    // The listener threads emit; the receivers run here, on the main thread. The
    // move goes first, since a key right before it would drop it.
    std::thread([&] { listener->mouse->on_move(960, 540); }).join();
    std::thread([&] { listener->keyboard->on_press(character("a", 0x61)); }).join();
    ASSERT_TRUE(wait_until([&] { return first.size() == 2 && second.size() == 2 && positions.size() == 1; }));
    EXPECT_THAT(first, ::testing::UnorderedElementsAre("key down", "mouse move"));
    EXPECT_EQ(first, second);
    for (const Qt::HANDLE thread : threads) {
        EXPECT_EQ(thread, QThread::currentThreadId());
    }

    front->dispose();
    front->dispose(); // nothing connected: nothing happens
    reset_latest_time();
    std::thread([&] {
        listener->mouse->on_move(480, 270);
        listener->keyboard->on_release(character("a", 0x61));
    }).join();
    ASSERT_TRUE(wait_until([&] { return positions.size() == 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(positions.back(), (std::pair<double, double>{480, 270}));
    EXPECT_EQ(first.size(), 2u);
    EXPECT_EQ(second.size(), 2u);
}
