#include "Event/EventWaiter.h"
#include "Event/ScriptEvent.h"
#include "Event/UniversalEvents.h"
#include "Util/Log.h"
#include "platform/fake/FakeWin32Input.h"
#include "platform/windows/Win32Synthesizer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace reprisa;
using namespace reprisa::win32;

namespace {

Json event_of(const std::string& type, const std::string& action_type, const std::string& action) {
    return Json{{"delay", 0}, {"event_type", type}, {"action_type", action_type}, {"action", Json::parse(action)}};
}

struct PlaybackCase {
    const char* name;
    int monitors;
    const char* event_type;
    const char* action_type;
    const char* action; // JSON: 960 is an integer, 540.0 a non-integer
    Calls calls;
    const char* warning = "";
};

Call move(std::int64_t dx, std::int64_t dy) {
    return {"mouse_event", {0x8001, dx, dy, 0, 0}};
}
Call button(std::int64_t flags, std::int64_t data = 0) {
    return {"mouse_event", {flags, 0, 0, data, 0}};
}
Call key(std::int64_t vk, std::int64_t flags) {
    return {"keybd_event", {vk, 0, flags, 0}};
}

// Plays events as the runner does, through the Windows synthesiser of its
// target, on a fake of the Windows functions.
class Playing : public EventWaiter {
public:
    explicit Playing(int monitors = 1) {
        input->monitors = monitors;
        synthesizer = std::make_shared<Win32Synthesizer>(input);
        target = {synthesizer, synthesizer->screen_width(), synthesizer->screen_height()};
        input->calls.clear();
    }
    void sleep(double msecs) override { input->calls.push_back({"sleep", {static_cast<std::int64_t>(msecs)}}); }
    const PlaybackTarget* playback_target() const override { return &target; }

    void play(const Json& event) { ScriptEvent(event).execute(*this); }
    void play(const char* event_type, const char* action_type, const Json& action) {
        // The wait is the runner's; only the calls of the action are compared.
        try {
            play(Json{{"delay", 0}, {"event_type", event_type}, {"action_type", action_type}, {"action", action}});
        } catch (...) {
            std::erase(input->calls, Call{"sleep", {0}});
            throw;
        }
        std::erase(input->calls, Call{"sleep", {0}});
    }

    std::shared_ptr<FakeWin32Input> input = std::make_shared<FakeWin32Input>();
    std::shared_ptr<Win32Synthesizer> synthesizer;
    PlaybackTarget target;
};

class WindowsPlaybackTable : public ::testing::TestWithParam<PlaybackCase> {};

// On a 1920 by 1080 primary screen; normalised coordinates land on their pixel
// when the system scales them back (floor(d * side / 65536)).
TEST_P(WindowsPlaybackTable, ChoosesTheCalls) {
    const PlaybackCase& c = GetParam();
    Playing playing(c.monitors);
    auto log = test::capture_log();
    playing.play(c.event_type, c.action_type, Json::parse(c.action));
    EXPECT_EQ(playing.input->calls, c.calls);
    const std::string warning = std::string("WARNING ") + c.warning;
    EXPECT_EQ(log->lines(), *c.warning ? std::vector<std::string>{warning} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsPlaybackTable,
    ::testing::Values(
        PlaybackCase{"centre", 1, "EM", "mouse move", "[960, 540]", {move(32768, 32768)}},
        PlaybackCase{"last_pixel", 1, "EM", "mouse move", "[1919, 1079]", {move(65502, 65476)}},
        PlaybackCase{"full_size", 1, "EM", "mouse move", "[1920, 1080]", {move(65536, 65536)}},
        PlaybackCase{"origin", 1, "EM", "mouse move", "[0, 0]", {move(0, 0)}},
        PlaybackCase{"left_of_primary_one_monitor", 1, "EM", "mouse move", "[-1, 0]", {move(-34, 0)}},
        PlaybackCase{"several_monitors_pixels", 2, "EM", "mouse move", "[-500, 300]", {{"SetCursorPos", {-500, 300}}}},
        PlaybackCase{"no_move", 2, "EM", "mouse move", "[-1, -1]", {}},
        PlaybackCase{"no_move_left_down", 1, "EM", "mouse left down", "[-1, -1]", {button(0x0002)}},
        PlaybackCase{"fraction_texts", 1, "EM", "mouse move", R"(["0.5%", "0.25%"])", {move(32768, 16384)}},
        PlaybackCase{
            "fraction_texts_several_monitors", 3, "EM", "mouse move", R"(["0.5%", "0.25%"])", {move(32768, 16384)}},
        PlaybackCase{"fraction_third_of_height", 1, "EM", "mouse move", R"(["0.5%", "0.3333%"])", {move(32768, 21785)}},
        PlaybackCase{"recorded_fraction_keeps_its_pixel",
                     1,
                     "EM",
                     "mouse move",
                     R"(["0.0640625%", "0.5%"])",
                     {move(4199, 32768)}},
        PlaybackCase{
            "text_after_percent_ignored", 1, "EM", "mouse move", R"(["0.5%abc", "0.25%"])", {move(32768, 16384)}},
        PlaybackCase{"full_fraction", 1, "EM", "mouse move", R"(["1.0%", "1.0%"])", {move(65536, 65536)}},
        PlaybackCase{"mixed_zero_counts_as_fraction", 1, "EM", "mouse move", "[0, 0.5]", {move(0, 32768)}},
        PlaybackCase{"mixed_one_counts_as_fraction", 1, "EM", "mouse move", "[1, 0.5]", {move(65536, 32768)}},
        PlaybackCase{"mixed_on_several_monitors", 2, "EM", "mouse move", "[0.5, 1]", {move(32768, 65536)}},
        PlaybackCase{"right_down", 1, "EM", "mouse right down", "[960, 540]", {move(32768, 32768), button(0x0008)}},
        PlaybackCase{"right_up", 1, "EM", "mouse right up", "[-1, -1]", {button(0x0010)}},
        PlaybackCase{"left_up", 1, "EM", "mouse left up", "[-1, -1]", {button(0x0004)}},
        PlaybackCase{"middle_down", 1, "EM", "mouse middle down", "[-1, -1]", {button(0x0020)}},
        PlaybackCase{"middle_up", 1, "EM", "mouse middle up", "[-1, -1]", {button(0x0040)}},
        PlaybackCase{"wheel_up", 1, "EM", "mouse wheel up", "[-1, -1]", {button(0x0800, 120)}},
        PlaybackCase{"wheel_down_moves_first",
                     1,
                     "EM",
                     "mouse wheel down",
                     "[960, 540]",
                     {move(32768, 32768), button(0x0800, -120)}},
        PlaybackCase{"side_button_moves_then_warns",
                     1,
                     "EM",
                     "mouse x2 up",
                     "[100, 200]",
                     {move(3414, 12137)},
                     "Unknown mouse event:mouse x2 up"},
        PlaybackCase{"key_down_extended", 1, "EK", "key down", R"([65, "a", 1])", {key(65, 0x0001)}},
        PlaybackCase{"key_up_extended", 1, "EK", "key up", R"([65, "a", 1])", {key(65, 0x0003)}},
        PlaybackCase{"key_up_plain", 1, "EK", "key up", R"([115, "f4", 0])", {key(115, 0x0002)}},
        PlaybackCase{"extended_flag_true", 1, "EK", "key down", R"([46, "delete", true])", {key(46, 0x0001)}},
        PlaybackCase{
            "unknown_key_action", 1, "EK", "key press", R"([65, "a", 0])", {}, "Unknown keyboard event:key press"},
        PlaybackCase{"input_pastes",
                     1,
                     "EX",
                     "input",
                     R"("hello")",
                     {{"set_clipboard_text", {}, "hello"}, key(162, 0), key(86, 0), key(86, 2), key(162, 2)}},
        PlaybackCase{"unknown_extra", 1, "EX", "type", R"("hello")", {}, "Unknown extra event:type"},
        PlaybackCase{"lower_case_type", 1, "em", "mouse move", "[960, 540]", {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct InvalidCase {
    const char* name;
    const char* event_type;
    const char* action_type;
    const char* action;
};

class WindowsPlaybackInvalid : public ::testing::TestWithParam<InvalidCase> {};

TEST_P(WindowsPlaybackInvalid, FailsBeforeAnyCall) {
    const InvalidCase& c = GetParam();
    Playing playing;
    EXPECT_THROW(playing.play(c.event_type, c.action_type, Json::parse(c.action)), Error);
    EXPECT_TRUE(playing.input->calls.empty()) << ::testing::PrintToString(playing.input->calls);
    EXPECT_TRUE(playing.synthesizer->holds_nothing());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsPlaybackInvalid,
    ::testing::Values(InvalidCase{"two_non_integers", "EM", "mouse left down", "[0.5, 0.5]"},
                      InvalidCase{"text_beside_integer", "EM", "mouse left down", R"([960, "0.25%"])"},
                      InvalidCase{"no_percent_sign", "EM", "mouse move", R"(["0.5", "0.25%"])"},
                      InvalidCase{"one_percent", "EM", "mouse move", R"(["1%", "0.25%"])"},
                      InvalidCase{"negative_fraction", "EM", "mouse move", R"(["-0.1%", "0.25%"])"},
                      InvalidCase{"comma_fraction", "EM", "mouse move", R"(["0,5%", "0.25%"])"},
                      InvalidCase{"three_coordinates", "EM", "mouse move", "[1, 2, 3]"},
                      InvalidCase{"not_a_list", "EM", "mouse move", R"("here")"},
                      InvalidCase{"pixel_beyond_32_bits", "EM", "mouse move", "[3000000000, 5]"},
                      InvalidCase{"mixed_too_far", "EM", "mouse move", "[2147483647, 0.5]"},
                      InvalidCase{"key_action_of_two", "EK", "key down", R"([65, "a"])"},
                      InvalidCase{"key_without_code", "EK", "key down", R"([null, "a", 0])"},
                      InvalidCase{"key_code_beyond_a_byte", "EK", "key down", R"([300, "a", 0])"},
                      InvalidCase{"key_code_text", "EK", "key up", R"(["65", "a", 0])"},
                      InvalidCase{"input_not_text", "EX", "input", "[1]"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WindowsPlayback, NonFiniteFractionIsInvalid) {
    Playing playing;
    Json position = Json::array({960, std::numeric_limits<double>::quiet_NaN()});
    EXPECT_THROW(playing.play("EM", "mouse move", position), Error);
    position = Json::array({std::numeric_limits<double>::infinity(), 1});
    EXPECT_THROW(playing.play("EM", "mouse move", position), Error);
    EXPECT_TRUE(playing.input->calls.empty());
}

struct PlayedEvent {
    const char* event_type;
    const char* action_type;
    const char* action;
};

struct HeldCase {
    const char* name;
    std::vector<PlayedEvent> played;
    Calls released;
};

class WindowsHeldInput : public ::testing::TestWithParam<HeldCase> {};

// What a run cut short after these events must release, and nothing more.
TEST_P(WindowsHeldInput, ReleasesWhatIsStillPressedNewestFirst) {
    const HeldCase& c = GetParam();
    Playing playing;
    FakeWin32Input& input = *playing.input;
    Win32Synthesizer& held = *playing.synthesizer;
    for (const PlayedEvent& event : c.played) {
        playing.play(event.event_type, event.action_type, Json::parse(event.action));
    }
    // A pause releases the same, and its resume presses it again, oldest first.
    input.calls.clear();
    held.release_for_pause();
    EXPECT_EQ(input.calls, c.released);
    EXPECT_TRUE(held.holds_nothing());
    Calls pressed_again;
    for (auto call = c.released.rbegin(); call != c.released.rend(); ++call) {
        std::vector<std::int64_t> arguments = call->arguments;
        // A key's release flag (0x0002) cleared; a button's press flag is the bit below its release flag.
        arguments[call->function == "keybd_event" ? 2 : 0] =
            call->function == "keybd_event" ? arguments[2] & ~0x0002 : arguments[0] >> 1;
        pressed_again.emplace_back(call->function, arguments);
    }
    input.calls.clear();
    held.press_again();
    EXPECT_EQ(input.calls, pressed_again);
    held.press_again();
    EXPECT_EQ(input.calls, pressed_again) << "pressed again twice";

    input.calls.clear();
    held.release_all();
    EXPECT_EQ(input.calls, c.released);
    EXPECT_TRUE(held.holds_nothing());

    input.calls.clear();
    held.release_all();
    EXPECT_TRUE(input.calls.empty()) << "released twice";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsHeldInput,
    ::testing::Values(
        HeldCase{"nothing_held", {{"EM", "mouse move", "[5, 5]"}, {"EM", "mouse wheel up", "[-1, -1]"}}, {}},
        HeldCase{"key_held", {{"EK", "key down", R"([65, "a", 0])"}}, {key(65, 0x0002)}},
        HeldCase{"extended_key_keeps_its_flag", {{"EK", "key down", R"([46, "delete", 1])"}}, {key(46, 0x0003)}},
        HeldCase{"button_held", {{"EM", "mouse left down", "[960, 540]"}}, {button(0x0004)}},
        HeldCase{"several_held",
                 {{"EK", "key down", R"([160, "lshift", 0])"},
                  {"EM", "mouse right down", "[-1, -1]"},
                  {"EK", "key down", R"([65, "a", 0])"},
                  {"EM", "mouse middle down", "[-1, -1]"}},
                 {button(0x0040), key(65, 0x0002), button(0x0010), key(160, 0x0002)}},
        HeldCase{"released_normally",
                 {{"EK", "key down", R"([65, "a", 0])"},
                  {"EM", "mouse left down", "[-1, -1]"},
                  {"EM", "mouse left up", "[-1, -1]"},
                  {"EK", "key up", R"([65, "a", 0])"}},
                 {}},
        HeldCase{"one_of_two_released",
                 {{"EK", "key down", R"([162, "lcontrol", 0])"},
                  {"EK", "key down", R"([67, "c", 0])"},
                  {"EK", "key up", R"([162, "lcontrol", 0])"}},
                 {key(67, 0x0002)}},
        HeldCase{"repeated_press_released_once",
                 {{"EK", "key down", R"([65, "a", 0])"},
                  {"EK", "key down", R"([65, "a", 0])"},
                  {"EK", "key down", R"([65, "a", 0])"}},
                 {key(65, 0x0002)}},
        HeldCase{
            "paste_lets_go_of_ctrl", {{"EK", "key down", R"([162, "lcontrol", 0])"}, {"EX", "input", R"("x")"}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The system maps a normalised coordinate d back to floor(d * side / 65536).
TEST(WindowsPlayback, EveryPixelOfCommonScreensIsReached) {
    for (const int side : {600, 768, 800, 1050, 1080, 1366, 1440, 1920, 2160, 2560, 3840, 7680}) {
        for (std::int64_t pixel = 0; pixel < side; ++pixel) {
            const std::int64_t d = normalised_coordinate(pixel, side);
            ASSERT_EQ(d * side / 65536, pixel) << "side " << side;
            ASSERT_LE(d, 65536);
        }
    }
}

TEST(WindowsPlayback, LoadsDpiAwarenessBeforeTheMetrics) {
    FakeWin32Input input;
    input.screen_width = 2560;
    input.screen_height = 1440;
    input.monitors = 2;
    const WindowsScreen screen = load_windows_screen(input);
    EXPECT_EQ(screen.width, 2560);
    EXPECT_EQ(screen.height, 1440);
    EXPECT_EQ(screen.numofmonitors, 2);
    EXPECT_EQ(
        input.calls,
        (Calls{
            {"SetProcessDPIAware"}, {"GetSystemMetrics", {80}}, {"GetSystemMetrics", {0}}, {"GetSystemMetrics", {1}}}));
}

TEST(WindowsEvent, WaitsThenPlaysAndLogsUnknownActions) {
    Playing runner;
    const auto input = runner.input;
    auto log = test::capture_log();

    WindowsEvent(event_of("EM", "mouse x1 down", "[960, 540]")).execute(runner);
    EXPECT_EQ(input->calls, (Calls{{"sleep", {0}}, move(32768, 32768)}));
    EXPECT_TRUE(log->contains("WARNING Unknown mouse event:mouse x1 down")) << ::testing::PrintToString(log->lines());

    input->calls.clear();
    Json text = event_of("EX", "input", R"("héllo 中文")");
    text["delay"] = 250;
    WindowsEvent(text).execute(runner);
    EXPECT_EQ(input->clipboard, "héllo 中文");
    EXPECT_EQ(input->calls.front(), (Call{"sleep", {250}}));
    EXPECT_EQ(input->calls.size(), 6u);

    input->calls.clear();
    EXPECT_THROW(WindowsEvent(event_of("EM", "mouse move", "[0.5, 0.5]")).execute(runner), Error);
    EXPECT_EQ(input->calls, (Calls{{"sleep", {0}}})) << "the wait comes first, then the error";
}

// The runner's release at the end of every run reaches what its events pressed.
TEST(WindowsEvent, ReleasesWhatThePlayedEventsLeftPressed) {
    Playing runner;
    const auto input = runner.input;
    WindowsEvent(event_of("EK", "key down", R"([91, "lwin", 1])")).execute(runner);
    WindowsEvent(event_of("EM", "mouse right down", "[-1, -1]")).execute(runner);
    input->calls.clear();
    ScriptEvent::release_held(runner.target);
    EXPECT_EQ(input->calls, (Calls{button(0x0010), key(91, 0x0003)}));
    input->calls.clear();
    ScriptEvent::release_held(runner.target);
    EXPECT_TRUE(input->calls.empty());
}

} // namespace
