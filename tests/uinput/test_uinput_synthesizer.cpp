#include <gtest/gtest.h>

#include "input/KeyVocabulary.h"
#include "platform/fake/FakeUinputDevice.h"
#include "platform/uinput/UinputSynthesizer.h"
#include "Util/Error.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <memory>

namespace reprisa {
namespace {

using uinput::FakeUinputDevice;
using uinput::WrittenEvent;
using Events = std::vector<WrittenEvent>;

constexpr WrittenEvent kSync{EV_SYN, SYN_REPORT, 0};

struct Played {
    FakeUinputDevice::Record record;
    UinputSynthesizer synthesizer{std::make_unique<FakeUinputDevice>(record), 1920, 1080};
};

TEST(UinputSynthesizer, OneDeviceWithPixelAxesButtonsWheelsAndEveryKey) {
    Played played;
    ASSERT_EQ(played.record.created.size(), 1u);
    const uinput::DeviceCapabilities& device = played.record.created[0];
    EXPECT_EQ(device.name, UinputSynthesizer::kDeviceName);
    ASSERT_EQ(device.absolute.size(), 2u);
    EXPECT_EQ(device.absolute[0].code, unsigned{ABS_X});
    EXPECT_EQ(device.absolute[0].maximum, 1919);
    EXPECT_EQ(device.absolute[1].code, unsigned{ABS_Y});
    EXPECT_EQ(device.absolute[1].maximum, 1079);
    EXPECT_EQ(device.relative, (std::vector<unsigned>{REL_HWHEEL, REL_WHEEL}));
    const auto has_key = [&](unsigned code) {
        return std::find(device.keys.begin(), device.keys.end(), code) != device.keys.end();
    };
    for (unsigned code : {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, KEY_A, KEY_102ND, KEY_F24}) {
        EXPECT_TRUE(has_key(code)) << code;
    }
    for (const keys::SpecialKey& key : keys::special_keys()) {
        EXPECT_TRUE(has_key(key.evdev)) << key.name;
    }
    EXPECT_TRUE(std::is_sorted(device.keys.begin(), device.keys.end()));
    EXPECT_EQ(std::adjacent_find(device.keys.begin(), device.keys.end()), device.keys.end());

    EXPECT_THROW(UinputSynthesizer(std::make_unique<FakeUinputDevice>(played.record), 0, 1080), Error);
}

// Each call is one frame; positions are pixels, held to the desktop.
TEST(UinputSynthesizer, EachCallWritesItsEventsAsOneFrame) {
    Played played;
    UinputSynthesizer& input = played.synthesizer;
    input.move_to(0, 0);
    input.move_to(1919, 1079);
    input.move_to(-5, 4000);
    input.button(MouseButton::Left, true);
    input.button(MouseButton::Left, false);
    input.button(MouseButton::Right, true);
    input.button(MouseButton::Middle, false);
    input.scroll(2);
    input.scroll(-1);
    input.scroll(0);
    input.key("shift_r", true);
    input.key("PageUp", false);
    input.key("f13", true);
    input.key("ctrl_l", false);
    input.key("no_such_key", true);
    const Events expected = {
        {EV_ABS, ABS_X, 0},
        {EV_ABS, ABS_Y, 0},
        kSync,
        {EV_ABS, ABS_X, 1919},
        {EV_ABS, ABS_Y, 1079},
        kSync,
        {EV_ABS, ABS_X, 0},
        {EV_ABS, ABS_Y, 1079},
        kSync,
        {EV_KEY, BTN_LEFT, 1},
        kSync,
        {EV_KEY, BTN_LEFT, 0},
        kSync,
        {EV_KEY, BTN_RIGHT, 1},
        kSync,
        {EV_KEY, BTN_MIDDLE, 0},
        kSync,
        {EV_REL, REL_WHEEL, 2},
        kSync,
        {EV_REL, REL_WHEEL, -1},
        kSync,
        {EV_KEY, KEY_RIGHTSHIFT, 1},
        kSync,
        {EV_KEY, KEY_PAGEUP, 0},
        kSync,
        {EV_KEY, KEY_F13, 1},
        kSync,
        {EV_KEY, KEY_LEFTCTRL, 0},
        kSync,
    };
    EXPECT_EQ(played.record.events, expected);
}

// Whatever a run leaves down goes up, keys last pressed first, and only once.
TEST(UinputSynthesizer, ReleaseAllLetsGoOfWhatIsHeld) {
    Played played;
    UinputSynthesizer& input = played.synthesizer;
    input.key("ctrl", true);
    input.key("shift", true);
    input.key("tab", true);
    input.key("tab", false);
    input.key("shift", true); // pressed twice, released once
    input.button(MouseButton::Left, true);
    input.button(MouseButton::Right, true);
    input.button(MouseButton::Right, false);
    played.record.events.clear();
    input.release_all();
    const Events expected = {{EV_KEY, KEY_LEFTSHIFT, 0}, {EV_KEY, KEY_LEFTCTRL, 0}, {EV_KEY, BTN_LEFT, 0}, kSync};
    EXPECT_EQ(played.record.events, expected);
    played.record.events.clear();
    input.release_all();
    EXPECT_TRUE(played.record.events.empty());
}

// A pause lets go of the same, and its resume presses it again in the order it
// went down; a run that ends while paused has nothing left to release.
TEST(UinputSynthesizer, APauseReleasesWhatIsHeldAndTheResumePressesItAgain) {
    Played played;
    UinputSynthesizer& input = played.synthesizer;
    input.key("ctrl", true);
    input.key("A", true); // Shift and a, held together
    input.button(MouseButton::Left, true);
    played.record.events.clear();
    input.release_for_pause();
    EXPECT_EQ(
        played.record.events,
        (Events{
            {EV_KEY, KEY_A, 0}, {EV_KEY, KEY_LEFTSHIFT, 0}, {EV_KEY, KEY_LEFTCTRL, 0}, {EV_KEY, BTN_LEFT, 0}, kSync}));
    played.record.events.clear();
    input.press_again();
    EXPECT_EQ(played.record.events, (Events{{EV_KEY, KEY_LEFTCTRL, 1},
                                            kSync,
                                            {EV_KEY, KEY_LEFTSHIFT, 1},
                                            kSync,
                                            {EV_KEY, KEY_A, 1},
                                            kSync,
                                            {EV_KEY, BTN_LEFT, 1},
                                            kSync}));
    input.release_for_pause();
    played.record.events.clear();
    input.release_all();
    input.press_again();
    EXPECT_TRUE(played.record.events.empty()) << "the run's end forgets what the pause set aside";
}

// Each character is the key that gives it on the layout, with Shift or AltGr
// (the right Alt key on these layouts) around it when its level needs them.
TEST(UinputSynthesizer, TextIsTypedWithTheKeysOfTheLayout) {
    const auto tap = [](std::vector<unsigned> modifiers, unsigned key) {
        Events events;
        for (unsigned modifier : modifiers) {
            events.insert(events.end(), {{EV_KEY, modifier, 1}, kSync});
        }
        events.insert(events.end(), {{EV_KEY, key, 1}, kSync, {EV_KEY, key, 0}, kSync});
        for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
            events.insert(events.end(), {{EV_KEY, *it, 0}, kSync});
        }
        return events;
    };
    const struct {
        const char* layout;
        const char* text;
        std::vector<Events> taps;
    } cases[] = {
        {"us",
         "aZ1 !",
         {tap({}, KEY_A), tap({KEY_LEFTSHIFT}, KEY_Z), tap({}, KEY_1), tap({}, KEY_SPACE),
          tap({KEY_LEFTSHIFT}, KEY_1)}},
        {"us", "\n\t", {tap({}, KEY_ENTER), tap({}, KEY_TAB)}},
        {"de",
         "zy@€ß",
         {tap({}, KEY_Y), tap({}, KEY_Z), tap({KEY_RIGHTALT}, KEY_Q), tap({KEY_RIGHTALT}, KEY_E), tap({}, KEY_MINUS)}},
        {"de", "Ä{", {tap({KEY_LEFTSHIFT}, KEY_APOSTROPHE), tap({KEY_RIGHTALT}, KEY_7)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + c.text);
        FakeUinputDevice::Record record;
        UinputSynthesizer input(std::make_unique<FakeUinputDevice>(record), 1920, 1080, c.layout);
        input.type_text(c.text);
        Events expected;
        for (const Events& events : c.taps) {
            expected.insert(expected.end(), events.begin(), events.end());
        }
        EXPECT_EQ(record.events, expected);
    }
}

// A character key pressed and released on its own takes its Shift or AltGr
// down with it and up after it, so nothing is left for release_all().
TEST(UinputSynthesizer, ACharacterKeyReleasesTheModifiersItPressed) {
    const struct {
        const char* layout;
        const char* key;
        unsigned modifier;
        unsigned code;
    } cases[] = {
        {"us", "A", KEY_LEFTSHIFT, KEY_A},
        {"de", "@", KEY_RIGHTALT, KEY_Q},
        {"de", "Ä", KEY_LEFTSHIFT, KEY_APOSTROPHE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + c.key);
        FakeUinputDevice::Record record;
        UinputSynthesizer input(std::make_unique<FakeUinputDevice>(record), 1920, 1080, c.layout);
        input.key(c.key, true);
        input.key(c.key, false);
        const Events expected = {{EV_KEY, c.modifier, 1}, kSync, {EV_KEY, c.code, 1},     kSync,
                                 {EV_KEY, c.code, 0},     kSync, {EV_KEY, c.modifier, 0}, kSync};
        EXPECT_EQ(record.events, expected);
        record.events.clear();
        input.release_all();
        EXPECT_TRUE(record.events.empty());
    }
}

// A character the layout lacks fails the whole text, naming the character and
// the layout, before any key goes down; a key name of one character is typed
// the same way, and its modifiers stay down until the key goes up.
TEST(UinputSynthesizer, CharactersTheLayoutLacksAreAnErrorNotADroppedKey) {
    Played played;
    UinputSynthesizer& input = played.synthesizer;
    try {
        input.type_text("ok ☃");
        ADD_FAILURE() << "a snowman was typed";
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find("layout 'us' has no key for the character '☃' (U+2603)"),
                  std::string::npos)
            << error.what();
    }
    EXPECT_THROW(input.key("é", true), Error);
    EXPECT_TRUE(played.record.events.empty());

    input.key("A", true);
    input.release_all();
    const Events expected = {{EV_KEY, KEY_LEFTSHIFT, 1}, kSync, {EV_KEY, KEY_A, 1}, kSync, {EV_KEY, KEY_A, 0},
                             {EV_KEY, KEY_LEFTSHIFT, 0}, kSync};
    EXPECT_EQ(played.record.events, expected);
    UinputSynthesizer unknown(std::make_unique<FakeUinputDevice>(played.record), 10, 10, "no_such_layout");
    EXPECT_THROW(unknown.type_text("a"), Error);
}

} // namespace
} // namespace reprisa
