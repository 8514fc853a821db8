#include <gtest/gtest.h>

#include "platform/evdev/EvdevDecoder.h"
#include "platform/uinput/UinputSynthesizer.h"

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace reprisa::evdev {
namespace {

DeviceTraits device(std::string name, std::vector<std::pair<unsigned, unsigned>> codes,
                    std::set<unsigned> properties = {}, std::map<unsigned, AxisRange> ranges = {}) {
    DeviceTraits traits;
    traits.name = std::move(name);
    traits.codes.insert(codes.begin(), codes.end());
    traits.properties = std::move(properties);
    traits.ranges = std::move(ranges);
    return traits;
}

const DeviceTraits kKeyboard = device("AT keyboard", {{EV_KEY, KEY_A}, {EV_KEY, KEY_F9}, {EV_KEY, KEY_LEFTSHIFT}});
const DeviceTraits kMouse = device("USB mouse", {{EV_REL, REL_X},
                                                 {EV_REL, REL_Y},
                                                 {EV_REL, REL_WHEEL},
                                                 {EV_REL, REL_HWHEEL},
                                                 {EV_REL, REL_WHEEL_HI_RES},
                                                 {EV_KEY, BTN_LEFT},
                                                 {EV_KEY, BTN_SIDE}});
const DeviceTraits kTouchpad = device(
    "Touchpad", {{EV_ABS, ABS_X}, {EV_ABS, ABS_Y}, {EV_KEY, BTN_TOUCH}, {EV_KEY, BTN_TOOL_FINGER}, {EV_KEY, BTN_LEFT}},
    {INPUT_PROP_POINTER}, {{ABS_X, {0, 1000}}, {ABS_Y, {0, 500}}});
const DeviceTraits kTablet = device("Tablet", {{EV_ABS, ABS_X}, {EV_ABS, ABS_Y}, {EV_KEY, BTN_TOUCH}},
                                    {INPUT_PROP_DIRECT}, {{ABS_X, {0, 32767}}, {ABS_Y, {0, 32767}}});
DeviceTraits absolute(std::string name, AxisRange range) {
    return device(std::move(name), {{EV_ABS, ABS_X}, {EV_ABS, ABS_Y}}, {INPUT_PROP_DIRECT},
                  {{ABS_X, range}, {ABS_Y, range}});
}

TEST(EvdevClassify, UsesKeyboardsAndPointersButNotItsOwnDeviceOrOthers) {
    const std::string own = UinputSynthesizer::kDeviceName;
    struct Case {
        DeviceTraits traits;
        DeviceUse use;
    } cases[] = {
        {kKeyboard, {true, false, false}},
        {kMouse, {false, true, false}},
        {kTouchpad, {false, true, true}},
        {kTablet, {false, true, false}},
        // A keyboard with a pointing stick or a mouse with keys is both.
        {device("Combo", {{EV_KEY, KEY_ENTER}, {EV_REL, REL_X}, {EV_REL, REL_Y}}), {true, true, false}},
        {device(own, {{EV_KEY, KEY_F9}, {EV_ABS, ABS_X}, {EV_ABS, ABS_Y}}, {}, {{ABS_X, {0, 9}}, {ABS_Y, {0, 9}}}), {}},
        {device("Gamepad", {{EV_ABS, ABS_X}, {EV_ABS, ABS_Y}, {EV_KEY, BTN_GAMEPAD}}, {},
                {{ABS_X, {-128, 127}}, {ABS_Y, {-128, 127}}}),
         {}},
        {device("Accelerometer", {{EV_ABS, ABS_X}, {EV_ABS, ABS_Y}}, {INPUT_PROP_ACCELEROMETER},
                {{ABS_X, {-512, 512}}, {ABS_Y, {-512, 512}}}),
         {}},
        {device("Lid switch", {{EV_SW, SW_LID}}), {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(classify(c.traits, own), c.use) << c.traits.name;
    }
}

// Lists the callbacks as text: "move 970 535", "click 970 535 left down",
// "scroll 960 540 0 -1", "press f9", "release 'A'". Time stands still unless
// `now` is moved.
struct Recorded {
    std::vector<std::string> calls;
    EvdevDecoder decoder;
    std::chrono::steady_clock::time_point now{};

    explicit Recorded(std::string layout = "us", bool repeats = true, std::string keymap_text = {})
        : decoder(1920, 1080, std::move(layout), std::move(keymap_text)) {
        decoder.set_clock([this] { return now; });
        const auto at = [](double x, double y) { return std::to_string(int(x)) + " " + std::to_string(int(y)); };
        decoder.set_mouse({
            [this, at](double x, double y) { calls.push_back("move " + at(x, y)); },
            [this, at](double x, double y, ListenerButton button, bool pressed) {
                const char* names[] = {"left", "right", "middle", "other"};
                calls.push_back("click " + at(x, y) + " " + names[int(button)] + (pressed ? " down" : " up"));
            },
            [this, at](double x, double y, int dx, int dy) {
                calls.push_back("scroll " + at(x, y) + " " + std::to_string(dx) + " " + std::to_string(dy));
            },
        });
        decoder.set_keyboard({[this](const ListenerKey& key) { calls.push_back("press " + text(key)); },
                              [this](const ListenerKey& key) { calls.push_back("release " + text(key)); }},
                             repeats);
    }

    static std::string text(const ListenerKey& key) {
        return key.special_name ? *key.special_name : "'" + key.character.value_or("") + "'";
    }

    void add(int id, const DeviceTraits& traits) {
        decoder.add_device(id, traits, classify(traits, UinputSynthesizer::kDeviceName));
    }
    void send(int id, std::vector<std::array<int, 3>> events) {
        for (const auto& [type, code, value] : events) {
            decoder.event(id, type, code, value);
        }
    }
};

using Calls = std::vector<std::string>;
constexpr std::array<int, 3> kSync{EV_SYN, SYN_REPORT, 0};

Calls operator+(Calls first, const Calls& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}
Calls times(std::size_t count, const std::string& call) {
    return Calls(count, call);
}

struct PointerCase {
    const char* name;
    DeviceTraits traits;
    std::vector<std::array<int, 3>> events;
    Calls calls;
};

class EvdevPointer : public testing::TestWithParam<PointerCase> {};

TEST_P(EvdevPointer, GivesOneMovePerFrameThenItsButtonsAndWheelSteps) {
    Recorded recorded;
    recorded.add(3, GetParam().traits);
    recorded.send(3, GetParam().events);
    EXPECT_EQ(recorded.calls, GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EvdevPointer,
    testing::Values(
        // Relative motion starts at the centre and stops at the desktop's edges.
        PointerCase{"relative",
                    kMouse,
                    {{EV_REL, REL_X, 10},
                     {EV_REL, REL_Y, -5},
                     kSync,
                     {EV_REL, REL_X, -5000},
                     kSync,
                     {EV_REL, REL_Y, 5000},
                     kSync},
                    {"move 970 535", "move 0 535", "move 0 1079"}},
        // A button reported before the motion of its frame comes after it, at the new place.
        PointerCase{"click",
                    kMouse,
                    {{EV_KEY, BTN_LEFT, 1},
                     {EV_REL, REL_X, 4},
                     kSync,
                     {EV_KEY, BTN_LEFT, 0},
                     kSync,
                     {EV_KEY, BTN_SIDE, 1},
                     kSync},
                    {"move 964 540", "click 964 540 left down", "click 964 540 left up", "click 964 540 other down"}},
        // Two steps are two scrolls; the high-resolution axis is left out.
        PointerCase{"wheel",
                    kMouse,
                    {{EV_REL, REL_WHEEL, -2}, {EV_REL, REL_WHEEL_HI_RES, -240}, kSync, {EV_REL, REL_HWHEEL, 1}, kSync},
                    {"scroll 960 540 0 -1", "scroll 960 540 0 -1", "scroll 960 540 1 0"}},
        // A turn of more steps than a wheel gives is cut, whatever its size.
        PointerCase{"wheel_extremes",
                    kMouse,
                    {{EV_REL, REL_WHEEL, INT_MAX},
                     kSync,
                     {EV_REL, REL_WHEEL, INT_MIN},
                     kSync,
                     {EV_REL, REL_HWHEEL, 100000},
                     kSync},
                    times(EvdevDecoder::kMaxWheelSteps, "scroll 960 540 0 1") +
                        times(EvdevDecoder::kMaxWheelSteps, "scroll 960 540 0 -1") +
                        times(EvdevDecoder::kMaxWheelSteps, "scroll 960 540 1 0")},
        // The axis's range spans the desktop's pixels.
        PointerCase{"absolute",
                    kTablet,
                    {{EV_ABS, ABS_X, 32767},
                     {EV_ABS, ABS_Y, 0},
                     kSync,
                     {EV_ABS, ABS_Y, 16384},
                     kSync,
                     {EV_KEY, BTN_TOUCH, 1},
                     kSync},
                    {"move 1919 0", "move 1919 540", "click 1919 540 left down"}},
        // Values where dividing by the width and by the last pixel part.
        PointerCase{"absolute_between_pixels", kTablet, {{EV_ABS, ABS_X, 24575}, kSync}, {"move 1439 540"}},
        PointerCase{"absolute_on_a_short_range",
                    absolute("Ten steps", {0, 9}),
                    {{EV_ABS, ABS_X, 5}, {EV_ABS, ABS_Y, 9}, kSync},
                    {"move 1066 1079"}},
        // A range of every int, and values beyond a declared range, in 64 bits.
        PointerCase{"absolute_extremes",
                    absolute("Wide", {INT_MIN, INT_MAX}),
                    {{EV_ABS, ABS_X, INT_MIN},
                     {EV_ABS, ABS_Y, INT_MAX},
                     kSync,
                     {EV_ABS, ABS_X, 0},
                     {EV_ABS, ABS_Y, 0},
                     kSync,
                     {EV_ABS, ABS_X, INT_MAX},
                     kSync},
                    {"move 0 1079", "move 960 540", "move 1919 540"}},
        PointerCase{"absolute_beyond_its_range",
                    kTablet,
                    {{EV_ABS, ABS_X, INT_MAX}, {EV_ABS, ABS_Y, INT_MIN}, kSync, {EV_ABS, ABS_X, -1}, kSync},
                    {"move 1919 0", "move 0 0"}},
        // A touchpad moves the pointer by the changes of a touching finger only.
        PointerCase{"touchpad",
                    kTouchpad,
                    {{EV_ABS, ABS_X, 100},
                     {EV_ABS, ABS_Y, 100},
                     kSync,
                     {EV_KEY, BTN_TOUCH, 1},
                     {EV_ABS, ABS_X, 500},
                     kSync,
                     {EV_ABS, ABS_X, 600},
                     {EV_ABS, ABS_Y, 150},
                     kSync,
                     {EV_KEY, BTN_TOUCH, 0},
                     kSync,
                     {EV_KEY, BTN_TOUCH, 1},
                     {EV_ABS, ABS_X, 100},
                     kSync,
                     {EV_KEY, BTN_LEFT, 1},
                     kSync},
                    {"move 1152 648", "click 1152 648 left down"}}),
    [](const testing::TestParamInfo<PointerCase>& info) { return std::string(info.param.name); });

// A device gone wild: its buttons and wheel steps, and each of its keys, are
// kept up to a burst and then at a hand's pace; a release goes with its press,
// and a frame that never ends is ended for it.
TEST(EvdevFlood, KeepsKeysButtonsAndWheelStepsWithinABudget) {
    Recorded recorded;
    recorded.add(3, kMouse);
    const auto count = [&](const std::string& call) {
        return std::count(recorded.calls.begin(), recorded.calls.end(), call);
    };
    for (int i = 0; i < 100; ++i) {
        recorded.send(3, {{EV_KEY, BTN_LEFT, 1}, kSync, {EV_KEY, BTN_LEFT, 0}, kSync});
    }
    recorded.send(3, {{EV_REL, REL_WHEEL, INT_MIN}, kSync, {EV_KEY, BTN_LEFT, 1}, kSync, {EV_KEY, BTN_LEFT, 0}, kSync});
    EXPECT_EQ(count("click 960 540 left down"), 100);
    EXPECT_EQ(count("click 960 540 left up"), 100);
    EXPECT_EQ(count("scroll 960 540 0 -1"), EvdevDecoder::kActionBurst - 100);

    recorded.now += std::chrono::milliseconds(100);
    recorded.calls.clear();
    recorded.send(3, {{EV_REL, REL_WHEEL, 100000}, kSync, {EV_KEY, BTN_LEFT, 1}, kSync, {EV_KEY, BTN_LEFT, 0}, kSync});
    const Calls click = {"click 960 540 left down", "click 960 540 left up"};
    EXPECT_EQ(recorded.calls, times(EvdevDecoder::kMaxWheelSteps, "scroll 960 540 0 1") + click);

    recorded.now += std::chrono::seconds(10);
    recorded.calls.clear();
    for (int i = 0; i < 1000; ++i) {
        recorded.send(3, {{EV_KEY, BTN_LEFT, i % 2 == 0 ? 1 : 0}});
    }
    EXPECT_GE(recorded.calls.size(), 64u);
    EXPECT_LE(recorded.calls.size(), 1000u);

    // A key held down by the thousand leaves F9 on the same keyboard its own turn.
    Recorded keys;
    keys.add(1, kKeyboard);
    for (int i = 0; i < 1000; ++i) {
        keys.send(1, {{EV_KEY, KEY_A, 1}, {EV_KEY, KEY_A, 2}, {EV_KEY, KEY_A, 0}});
    }
    keys.send(1, {{EV_KEY, KEY_F9, 1}, {EV_KEY, KEY_F9, 0}});
    EXPECT_EQ(keys.calls.size(), std::size_t(EvdevDecoder::kKeyBurst) / 2 * 3 + 2);
    EXPECT_EQ(keys.calls.back(), "release f9");
}

TEST(EvdevPointerStart, FollowsRelativeMotionFromAGivenPlaceWithinTheDesktop) {
    Recorded recorded;
    recorded.add(3, kMouse);
    recorded.decoder.set_position(5000, 10);
    recorded.send(3, {{EV_REL, REL_X, -19}, kSync});
    EXPECT_EQ(recorded.calls, (Calls{"move 1900 10"}));
}

TEST(EvdevKeys, NamesSpecialKeysFromTheVocabularyAndCharactersFromTheLayout) {
    Recorded recorded("de");
    recorded.add(1, kKeyboard);
    recorded.send(1, {{EV_KEY, KEY_F9, 1},
                      {EV_KEY, KEY_F9, 0},
                      {EV_KEY, KEY_Y, 1}, // z on a German keyboard
                      {EV_KEY, KEY_Y, 0},
                      {EV_KEY, KEY_LEFTSHIFT, 1},
                      {EV_KEY, KEY_A, 1},
                      {EV_KEY, KEY_LEFTSHIFT, 0},
                      {EV_KEY, KEY_A, 0}, // released as it was pressed
                      {EV_KEY, KEY_RIGHTALT, 1},
                      {EV_KEY, KEY_Q, 1},
                      {EV_KEY, KEY_Q, 0},
                      {EV_KEY, KEY_RIGHTALT, 0},
                      {EV_KEY, KEY_KP5, 1},
                      {EV_KEY, KEY_KP5, 0}});
    EXPECT_EQ(recorded.calls, (Calls{"press f9", "release f9", "press 'z'", "release 'z'", "press shift", "press 'A'",
                                     "release shift", "release 'A'", "press alt_r", "press '@'", "release '@'",
                                     "release alt_r", "press num5", "release num5"}));
}

TEST(EvdevKeys, TheCompositorsKeymapWinsOverTheLayoutName) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const xkb_rule_names german{"evdev", "pc105", "de", "", ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &german, XKB_KEYMAP_COMPILE_NO_FLAGS);
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    Recorded recorded("us", true, text);
    std::free(text);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    recorded.add(1, kKeyboard);
    recorded.send(1, {{EV_KEY, KEY_Y, 1}, {EV_KEY, KEY_Y, 0}});
    EXPECT_EQ(recorded.calls, (Calls{"press 'z'", "release 'z'"}));
}

TEST(EvdevKeys, RepeatsOnlyWhenAskedAndReleasesOnceEveryKeyboardLetsGo) {
    Recorded recorded("us", false);
    recorded.add(1, kKeyboard);
    recorded.add(2, kKeyboard);
    // A release of a key pressed before listening began is not heard.
    recorded.send(1, {{EV_KEY, KEY_ENTER, 0}, {EV_KEY, KEY_F9, 1}, {EV_KEY, KEY_F9, 2}, {EV_KEY, KEY_F9, 2}});
    recorded.send(2, {{EV_KEY, KEY_F9, 1}, {EV_KEY, KEY_F9, 0}});
    recorded.send(1, {{EV_KEY, KEY_F9, 0}, {EV_KEY, KEY_A, 1}});
    // A keyboard unplugged with a key down lets it go.
    recorded.decoder.remove_device(1);
    recorded.send(1, {{EV_KEY, KEY_B, 1}});
    EXPECT_EQ(recorded.calls, (Calls{"press f9", "release f9", "press 'a'", "release 'a'"}));

    Recorded repeating("us", true);
    repeating.add(1, kKeyboard);
    // A value past the three a key has is a press, and a second press without a release is the same one.
    repeating.send(
        1, {{EV_KEY, KEY_A, 1}, {EV_KEY, KEY_A, 2}, {EV_KEY, KEY_A, 0}, {EV_KEY, KEY_A, INT_MIN}, {EV_KEY, KEY_A, 1}});
    repeating.decoder.remove_device(1);
    EXPECT_EQ(repeating.calls, (Calls{"press 'a'", "press 'a'", "release 'a'", "press 'a'", "release 'a'"}));
}

} // namespace
} // namespace reprisa::evdev
