#include "Event/ScriptEvent.h"
#include "Recorder/UniversalRecorder.h"
#include "Recorder/globals.h"
#include "Util/Log.h"
#include "input/KeyVocabulary.h"
#include "platform/fake/FakeWin32Input.h"
#include "platform/windows/Win32HookListener.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>

using namespace reprisa;
using namespace reprisa::recorder;
using namespace reprisa::win32;
using reprisa::keys::windows_key_name;

namespace {

void reset_latest_time(std::int64_t value = -1) {
    std::lock_guard lock(recorder_mutex);
    latest_time = value;
}

std::int64_t read_latest_time() {
    std::lock_guard lock(recorder_mutex);
    return latest_time;
}

// Message numbers as the low-level mouse hook delivers them.
constexpr std::uint32_t WM_MOUSEMOVE = 0x200, WM_LBUTTONDOWN = 0x201, WM_LBUTTONUP = 0x202, WM_RBUTTONDOWN = 0x204,
                        WM_MBUTTONDOWN = 0x207, WM_MOUSEWHEEL = 0x20A, WM_XBUTTONDOWN = 0x20B, WM_XBUTTONUP = 0x20C,
                        WM_MOUSEHWHEEL = 0x20E;

MouseHookEvent mouse(std::uint32_t message, std::int32_t data = 0, int x = 1, int y = 2) {
    return {message, x, y, data, 0, 0};
}

// The screen as the event front measured it at start.
struct RecordScreen {
    int width = 0;
    int height = 0;
    bool multiplemonitor = false;
};

// The recorder over the Windows hook listener, as the recorder front makes
// them; a hook callback called before setuphook starts both listeners first.
class WindowsRecorder {
public:
    WindowsRecorder(std::shared_ptr<Win32Input> input, Clock clock)
        : listener_(std::move(input), program_hook_notes()), recorder_(std::move(clock)) {}

    RecordSignal& record_signals() { return recorder_.record_signals(); }
    void setuphook(bool commandline = false) {
        recorder_.setuphook(listener_, commandline);
        hooked_ = true;
    }
    bool mouse_handler(const MouseHookEvent& message) {
        hook();
        return listener_.mouse_handler(message);
    }
    bool get_keyboard_event(const KeyboardHookEvent& event) {
        hook();
        return listener_.keyboard_handler(event);
    }
    bool swapmousebuttons() const { return listener_.swapmousebuttons(); }
    void keep_hotkeys(const std::vector<std::string>& hotkeys) { listener_.keep_hotkeys(hotkeys); }

private:
    void hook() {
        if (!hooked_) {
            setuphook();
        }
    }

    Win32HookListener listener_;
    UniversalRecorder recorder_;
    bool hooked_ = false;
};

class WindowsRecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        mouse_interval_ms = 200;
        reset_latest_time();
        log = test::capture_log();
    }

    void TearDown() override {
        recorder.reset();
        ScreenWidth = measured_.width;
        ScreenHeight = measured_.height;
        flag_multiplemonitor = measured_.multiplemonitor;
    }

    // Makes the recorder as the front would at load, with its receivers.
    WindowsRecorder& make(RecordScreen screen = {1920, 1080, false}) {
        ScreenWidth = screen.width;
        ScreenHeight = screen.height;
        flag_multiplemonitor = screen.multiplemonitor;
        recorder = std::make_unique<WindowsRecorder>(input, [this] { return now.load(); });
        QObject::connect(&recorder->record_signals(), &RecordSignal::event_signal, &recorder->record_signals(),
                         [this](const ScriptEvent& event) {
                             events.push_back(event);
                             order.push_back("event");
                         });
        QObject::connect(&recorder->record_signals(), &RecordSignal::cursor_pos_change, &recorder->record_signals(),
                         [this](double x, double y) {
                             positions.emplace_back(x, y);
                             order.push_back("cursor");
                         });
        return *recorder;
    }

    std::vector<std::string> action_types() const {
        std::vector<std::string> types;
        for (const auto& event : events) {
            types.push_back(event.action_type.get<std::string>());
        }
        return types;
    }

    std::shared_ptr<FakeWin32Input> input = std::make_shared<FakeWin32Input>();
    std::atomic<std::int64_t> now{1'000'000};
    std::unique_ptr<WindowsRecorder> recorder;
    std::vector<ScriptEvent> events;
    std::vector<std::pair<double, double>> positions;
    std::vector<std::string> order;
    std::shared_ptr<test::CapturingSink> log;

private:
    const RecordScreen measured_{ScreenWidth, ScreenHeight, flag_multiplemonitor};
};

TEST_F(WindowsRecorderTest, SwappedButtonsExchangeLeftAndRightOnly) {
    struct Case {
        std::optional<std::string> registry;
        bool swapped;
    };
    for (const Case& c : {Case{"1", true}, Case{"0", false}, Case{std::nullopt, false}, Case{"", false}}) {
        events.clear();
        input->swap_mouse_buttons = c.registry;
        WindowsRecorder& r = make();
        EXPECT_EQ(r.swapmousebuttons(), c.swapped);
        for (const std::uint32_t message : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_MBUTTONDOWN}) {
            EXPECT_TRUE(r.mouse_handler(mouse(message)));
        }
        const std::vector<std::string> plain = {"mouse left down", "mouse left up", "mouse right down",
                                                "mouse middle down"};
        const std::vector<std::string> swapped = {"mouse right down", "mouse right up", "mouse left down",
                                                  "mouse middle down"};
        EXPECT_EQ(action_types(), c.swapped ? swapped : plain) << (c.registry ? *c.registry : "(missing)");
    }
}

TEST_F(WindowsRecorderTest, WheelAndSideButtonsByTheirData) {
    WindowsRecorder& r = make();
    r.mouse_handler(mouse(WM_MOUSEWHEEL, 120 << 16));
    r.mouse_handler(mouse(WM_MOUSEWHEEL, -(120 << 16)));
    r.mouse_handler(mouse(WM_MOUSEWHEEL, 0));
    r.mouse_handler(mouse(WM_XBUTTONDOWN, 0x10000));
    r.mouse_handler(mouse(WM_XBUTTONUP, 0x10000));
    r.mouse_handler(mouse(WM_XBUTTONDOWN, 0x20000));
    r.mouse_handler(mouse(WM_XBUTTONUP, 0x20000));
    EXPECT_EQ(action_types(),
              (std::vector<std::string>{"mouse wheel up", "mouse wheel down", "mouse wheel down", "mouse x1 down",
                                        "mouse x1 up", "mouse x2 down", "mouse x2 up"}));
}

TEST_F(WindowsRecorderTest, UnknownMessagesAndSideDataLogAtDebugOnly) {
    WindowsRecorder& r = make();
    EXPECT_TRUE(r.mouse_handler(mouse(WM_MOUSEHWHEEL, 120 << 16)));
    EXPECT_TRUE(r.mouse_handler(mouse(WM_XBUTTONDOWN, 0x30000)));
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(read_latest_time(), -1);
    EXPECT_EQ(log->lines(), (std::vector<std::string>{"DEBUG Unknown mouse event, keyid 526",
                                                      "DEBUG Unknown mouse event, keyid 196608"}));
}

TEST_F(WindowsRecorderTest, PositionsAreFractionsOnOneMonitorAndPixelsOnSeveral) {
    // The hook's own position counts; the cursor has not moved yet while the hook runs.
    input->cursor = CursorPos{5, 5};
    make().mouse_handler(mouse(WM_LBUTTONDOWN, 0, 960, 540));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].action, Json::array({0.5, 0.5}));
    EXPECT_TRUE(events[0].action[0].is_number_float());
    EXPECT_TRUE(events[0].position_is_pair);
    EXPECT_EQ(events[0].to_string(), "mouse left down at (0.5, 0.5) after 0ms");
    EXPECT_EQ(positions, (std::vector<std::pair<double, double>>{{960, 540}}));
    EXPECT_EQ(order, (std::vector<std::string>{"cursor", "event"}));

    events.clear();
    positions.clear();
    now += 10;
    make({1920, 1080, true}).mouse_handler(mouse(WM_LBUTTONUP, 0, -500, 300));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].action, Json::array({-500, 300}));
    EXPECT_TRUE(events[0].action[0].is_number_integer());
    EXPECT_EQ(events[0].delay, 10);
    EXPECT_EQ(positions, (std::vector<std::pair<double, double>>{{-500, 300}}));
}

TEST_F(WindowsRecorderTest, MovesFollowTheIntervalAndEveryAcceptedEventReportsTheCursor) {
    WindowsRecorder& r = make();
    r.mouse_handler(mouse(WM_MOUSEMOVE)); // the first input carries 0
    now += 50;
    r.mouse_handler(mouse(WM_MOUSEMOVE)); // dropped: nothing at all
    now += 150;
    r.mouse_handler(mouse(WM_MOUSEMOVE)); // exactly the interval: accepted
    now += 5;
    r.mouse_handler(mouse(WM_RBUTTONDOWN)); // clicks are never dropped
    now += 30;
    r.get_keyboard_event({"key down", 65, "a", 0});
    now += 30;
    r.get_keyboard_event({"key down", 66, "b", 0});
    std::vector<std::int64_t> delays;
    for (const auto& event : events) {
        delays.push_back(event.delay.get<std::int64_t>());
    }
    EXPECT_EQ(delays, (std::vector<std::int64_t>{0, 200, 5, 30, 30}));
    EXPECT_EQ(positions.size(), 3u) << "moves and clicks report the cursor, keys do not";
}

TEST_F(WindowsRecorderTest, KeysKeepCodeNameAndExtendedFlag) {
    WindowsRecorder& r = make();
    // Alt+F4 and F10 come as system messages; they count as plain presses and releases.
    r.get_keyboard_event({"key sys down", 164, "lmenu", 0});
    r.get_keyboard_event({"key sys down", 115, "f4", 0});
    r.get_keyboard_event({"key sys up", 115, "f4", 0});
    r.get_keyboard_event({"key up", 164, "lmenu", 0});
    r.get_keyboard_event({"key sys down", 121, "f10", 0});
    r.get_keyboard_event({"key down", 46, "delete", 1});
    r.get_keyboard_event({"key other", 46, "delete", 1});
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(action_types(),
              (std::vector<std::string>{"key down", "key down", "key up", "key up", "key down", "key down"}));
    EXPECT_EQ(events[1].action, Json::array({115, "f4", 0}));
    EXPECT_EQ(events[4].to_string(), "key f10 down after 0ms");
    EXPECT_EQ(events[5].action, Json::array({46, "delete", 1}));
    EXPECT_TRUE(positions.empty());
}

TEST_F(WindowsRecorderTest, CommandLineInstallsTheKeyboardHookOnly) {
    make().setuphook(true);
    EXPECT_FALSE(input->mouse_hook);
    ASSERT_TRUE(input->keyboard_hook);
    EXPECT_TRUE(input->keyboard_hook({"key down", 120, "f9", 0}));
    ASSERT_EQ(events.size(), 1u);

    WindowsRecorder& full = make();
    input->calls.clear();
    full.setuphook();
    EXPECT_EQ(input->calls, (Calls{{"install_mouse_hook"}, {"install_keyboard_hook"}}));
    EXPECT_TRUE(input->mouse_hook(mouse(WM_LBUTTONDOWN)));
}

// The hook keeps a hotkey from the focused application (gives false) but
// reports it all the same, so the window still acts on it.
TEST_F(WindowsRecorderTest, KeptHotkeysAreReportedAndSwallowed) {
    const auto modifiers = key_combination_trigger;
    key_combination_trigger = key_combination_trigger_for("Windows");
    WindowsRecorder& r = make();
    r.setuphook(true);
    r.keep_hotkeys({"f9", "lcontrol+f7", "lcontrol", "middle"});
    const struct {
        const char* message;
        int vk;
        const char* name;
        bool passes;
    } steps[] = {
        {"key down", 120, "f9", false},      {"key down", 120, "f9", false}, // autorepeat
        {"key up", 120, "f9", false},        {"key down", 118, "f7", true},  // without its modifier
        {"key up", 118, "f7", true},         {"key down", 162, "lcontrol", true},
        {"key down", 118, "f7", false},      {"key up", 162, "lcontrol", true},
        {"key up", 118, "f7", false}, // the release of a kept press, whatever is held by then
        {"key down", 162, "lcontrol", true}, {"key sys down", 164, "lmenu", true},
        {"key down", 118, "f7", true}, // with more than its modifiers
        {"key up", 118, "f7", true},         {"key sys down", 120, "f9", true},
        {"key sys up", 120, "f9", true},     {"key up", 164, "lmenu", true},
        {"key up", 162, "lcontrol", true},   {"key sys down", 120, "f9", false},
        {"key sys up", 120, "f9", false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.message) + " " + step.name);
        EXPECT_EQ(input->keyboard_hook({step.message, step.vk, step.name, 0}), step.passes);
    }
    EXPECT_EQ(events.size(), std::size(steps));
    r.keep_hotkeys({});
    EXPECT_TRUE(input->keyboard_hook({"key down", 120, "f9", 0}));
    EXPECT_TRUE(input->keyboard_hook({"key up", 120, "f9", 0}));
    key_combination_trigger = modifiers;
}

TEST(WindowsKeyNames, FixedNamesMeetTheHotkeysAndModifiers) {
    const auto windows = key_combination_trigger_for("Windows");
    const std::vector<std::string> modifiers = {
        std::string(windows_key_name(0x5B)), std::string(windows_key_name(0xA0)), std::string(windows_key_name(0xA1)),
        std::string(windows_key_name(0xA2)), std::string(windows_key_name(0xA3)), std::string(windows_key_name(0xA4)),
        std::string(windows_key_name(0xA5))};
    EXPECT_EQ(modifiers, windows);
    EXPECT_EQ(windows_key_name(0x75), "f6");
    EXPECT_EQ(windows_key_name(0x78), "f9");
    EXPECT_EQ(windows_key_name(0x79), "f10");
    EXPECT_EQ(windows_key_name('A'), "a");
    EXPECT_EQ(windows_key_name('7'), "7");
    EXPECT_EQ(windows_key_name(0x0E), "vk14");
    // The right-hand Windows key is no modifier.
    EXPECT_EQ(std::count(windows.begin(), windows.end(), std::string(windows_key_name(0x5C))), 0);
}

} // namespace
