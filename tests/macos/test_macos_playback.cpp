// The macOS synthesiser's decisions, played against the recording stand-in of
// Quartz: which events it posts, with which types, counts, flags and texts.
#include "Util/Log.h"
#include "input/InputListener.h"
#include "input/InputSynthesizer.h"
#include "input/KeyVocabulary.h"
#include "input/Platform.h"
#include "platform/fake/FakeQuartz.h"
#include "platform/macos/QuartzSynthesizer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <vector>

namespace reprisa::mac {
namespace {

using fake::FakeQuartz;
using fake::Posted;

class MacPlayback : public ::testing::Test {
protected:
    void SetUp() override {
        quartz.reset();
        synthesizer = configure_input({}).create_input_synthesizer();
    }

    std::vector<Posted> posted() {
        std::lock_guard lock(quartz.mutex);
        return std::exchange(quartz.posted, {});
    }

    FakeQuartz& quartz = FakeQuartz::get();
    std::shared_ptr<InputSynthesizer> synthesizer;
};

// Points, not device pixels: a Retina display of 2880 by 1800 pixels is 1440
// by 900 points, and that is the size fractions are taken of.
TEST_F(MacPlayback, ScreenAndPositionsAreInPoints) {
    EXPECT_EQ(synthesizer->screen_width(), 1440);
    EXPECT_EQ(synthesizer->screen_height(), 900);
    synthesizer->move_to(720, 450);
    const auto events = posted();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].tap, kCGHIDEventTap);
    EXPECT_EQ(events[0].type, kCGEventMouseMoved);
    EXPECT_EQ(events[0].at.x, 720);
    EXPECT_EQ(events[0].at.y, 450);
}

TEST_F(MacPlayback, AMoveWhileAButtonIsHeldIsADragOfThatButton) {
    const struct {
        MouseButton button;
        CGEventType drag;
        CGMouseButton quartz;
    } cases[] = {
        {MouseButton::Left, kCGEventLeftMouseDragged, kCGMouseButtonLeft},
        {MouseButton::Right, kCGEventRightMouseDragged, kCGMouseButtonRight},
        {MouseButton::Middle, kCGEventOtherMouseDragged, kCGMouseButtonCenter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.button));
        synthesizer->move_to(10, 10);
        synthesizer->button(c.button, true);
        synthesizer->move_to(50, 60);
        synthesizer->button(c.button, false);
        synthesizer->move_to(70, 80);
        const auto events = posted();
        ASSERT_EQ(events.size(), 5u);
        EXPECT_EQ(events[0].type, kCGEventMouseMoved);
        EXPECT_EQ(events[2].type, c.drag) << events[2];
        EXPECT_EQ(events[2].button, c.quartz);
        EXPECT_EQ(events[2].at.x, 50);
        EXPECT_EQ(events[3].button, c.quartz);
        EXPECT_EQ(events[3].at.y, 60) << "the release happens where the drag ended";
        EXPECT_EQ(events[4].type, kCGEventMouseMoved) << "released: a plain move again";
    }
}

// Presses of the same button within the double-click interval on the same
// spot count up, and the release carries its press's count.
TEST_F(MacPlayback, ClickStateCountsDoubleAndTripleClicks) {
    const struct {
        const char* name;
        double interval;
        std::vector<std::pair<int, MouseButton>> presses; // x before each press, button
        std::vector<std::int64_t> counts;                 // per press, for down and up
    } cases[] = {
        {"triple", 10, {{5, MouseButton::Left}, {5, MouseButton::Left}, {5, MouseButton::Left}}, {1, 2, 3}},
        {"within two points", 10, {{5, MouseButton::Left}, {7, MouseButton::Left}}, {1, 2}},
        {"moved away", 10, {{5, MouseButton::Left}, {9, MouseButton::Left}}, {1, 1}},
        {"other button", 10, {{5, MouseButton::Left}, {5, MouseButton::Right}, {5, MouseButton::Left}}, {1, 1, 1}},
        {"interval passed", 0, {{5, MouseButton::Left}, {5, MouseButton::Left}}, {1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(quartz.mutex);
            quartz.double_click_seconds = c.interval;
        }
        auto fresh = configure_input({}).create_input_synthesizer();
        for (const auto& [x, button] : c.presses) {
            fresh->move_to(x, 5);
            fresh->button(button, true);
            fresh->button(button, false);
        }
        std::vector<std::int64_t> downs;
        std::vector<std::int64_t> ups;
        for (const Posted& event : posted()) {
            if (event.type == kCGEventMouseMoved) {
                continue;
            }
            const bool down = event.type == kCGEventLeftMouseDown || event.type == kCGEventRightMouseDown;
            (down ? downs : ups).push_back(event.click_state);
        }
        EXPECT_EQ(downs, c.counts);
        EXPECT_EQ(ups, c.counts);
    }
}

// Keys by the vocabulary's macOS column, characters by their ANSI key with
// their text, and the flags of every event follow the modifiers held.
TEST_F(MacPlayback, KeysAndTheFlagsOfTheModifiersHeld) {
    synthesizer->key("shiftright", true);
    synthesizer->key("a", true);
    synthesizer->move_to(3, 4);
    synthesizer->key("cmd", true);
    synthesizer->key("shiftright", false);
    synthesizer->key("f9", true);
    synthesizer->scroll(-2);
    synthesizer->key("é", true);
    const auto events = posted();
    const struct {
        CGEventType type;
        CGKeyCode key;
        CGEventFlags flags;
        std::u16string text;
    } expected[] = {
        {kCGEventKeyDown, 0x3C, kCGEventFlagMaskShift, u""},
        {kCGEventKeyDown, 0x00, kCGEventFlagMaskShift, u"a"},
        {kCGEventMouseMoved, 0, kCGEventFlagMaskShift, u""},
        {kCGEventKeyDown, 0x37, kCGEventFlagMaskShift | kCGEventFlagMaskCommand, u""},
        {kCGEventKeyUp, 0x3C, kCGEventFlagMaskCommand, u""},
        {kCGEventKeyDown, 0x65, kCGEventFlagMaskCommand, u""},
        {kCGEventScrollWheel, 0, kCGEventFlagMaskCommand, u""},
        {kCGEventKeyDown, 0x00, kCGEventFlagMaskCommand, u"é"},
    };
    ASSERT_EQ(events.size(), std::size(expected));
    for (std::size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].type, expected[i].type) << events[i];
        EXPECT_EQ(events[i].key, expected[i].key) << events[i];
        EXPECT_EQ(events[i].flags, expected[i].flags) << events[i];
        EXPECT_EQ(events[i].text, expected[i].text) << events[i];
    }
    EXPECT_EQ(events[6].lines, -2) << "the wheel turns in lines";

    // What the run still holds goes up, the modifier last, and no flag stays.
    synthesizer->button(MouseButton::Left, true);
    posted();
    synthesizer->release_all();
    const auto released = posted();
    ASSERT_EQ(released.size(), 5u);
    EXPECT_EQ(released[0].type, kCGEventLeftMouseUp);
    EXPECT_EQ(released.back().type, kCGEventKeyUp);
    EXPECT_EQ(released.back().key, 0x37);
    EXPECT_EQ(released.back().flags, 0u);
    for (std::size_t i = 1; i + 1 < released.size(); ++i) {
        EXPECT_EQ(released[i].type, kCGEventKeyUp);
        EXPECT_EQ(released[i].flags, kCGEventFlagMaskCommand) << "Command is let go of last";
    }
}

// A pause lets go of what the run holds, the modifier last; its resume presses
// it again, the modifier first, so the key after it carries its flag again.
TEST_F(MacPlayback, APauseReleasesWhatIsHeldAndTheResumePressesItAgain) {
    synthesizer->key("shift", true);
    synthesizer->key("a", true);
    synthesizer->button(MouseButton::Left, true);
    posted();
    synthesizer->release_for_pause();
    const auto released = posted();
    ASSERT_EQ(released.size(), 3u);
    EXPECT_EQ(released[0].type, kCGEventLeftMouseUp);
    EXPECT_EQ(released[1].type, kCGEventKeyUp);
    EXPECT_EQ(released[1].text, u"a");
    EXPECT_EQ(released[2].type, kCGEventKeyUp);
    EXPECT_EQ(released[2].flags, 0u) << "nothing stays held through the pause";

    synthesizer->press_again();
    const auto pressed = posted();
    ASSERT_EQ(pressed.size(), 3u);
    EXPECT_EQ(pressed[0].type, kCGEventKeyDown);
    EXPECT_EQ(pressed[0].flags, kCGEventFlagMaskShift);
    EXPECT_EQ(pressed[1].type, kCGEventKeyDown);
    EXPECT_EQ(pressed[1].text, u"a");
    EXPECT_EQ(pressed[1].flags, kCGEventFlagMaskShift);
    EXPECT_EQ(pressed[2].type, kCGEventLeftMouseDown);

    synthesizer->release_for_pause();
    posted();
    synthesizer->release_all();
    synthesizer->press_again();
    EXPECT_TRUE(posted().empty()) << "the run's end forgets what the pause set aside";
}

TEST_F(MacPlayback, KeysMacOSLacksAreLoggedAndNotPlayed) {
    auto log = test::capture_log();
    for (const char* name : {"pause", "media_next", "f21", "ab"}) {
        synthesizer->key(name, true);
    }
    EXPECT_TRUE(posted().empty());
    EXPECT_TRUE(log->contains("WARNING The key 'pause' does not exist on macOS"));
    EXPECT_TRUE(log->contains("WARNING Unknown key name 'ab'"));
    EXPECT_TRUE(playable_key_name("F9"));
    EXPECT_TRUE(playable_key_name("é"));
    EXPECT_FALSE(playable_key_name("pause"));
    EXPECT_FALSE(playable_key_name("ab"));
    // The runner asks the synthesiser, so the run fails as the checker would.
    EXPECT_TRUE(synthesizer->knows_key("F9"));
    EXPECT_FALSE(synthesizer->knows_key("pause"));
}

// The macOS column: the names a recording holds play the key the listener
// named, and every key macOS has reads back under its own name.
TEST(MacKeyVocabulary, ColumnPlaysTheNamesAndReadsThemBack) {
    const std::pair<const char*, std::optional<unsigned>> cases[] = {
        {"f1", 0x7A},        {"f9", 0x65},         {"F10", 0x6D},           {"f20", 0x5A},       {"f21", std::nullopt},
        {"num5", 0x57},      {"enter", 0x24},      {"esc", 0x35},           {"win", 0x37},       {"cmd_r", 0x36},
        {"pageup", 0x74},    {"shiftright", 0x3C}, {"ctrl_l", 0x3B},        {"altright", 0x3D},  {"delete", 0x75},
        {"backspace", 0x33}, {"capslock", 0x39},   {"pause", std::nullopt}, {"a", std::nullopt},
    };
    for (const auto& [name, code] : cases) {
        EXPECT_EQ(keys::mac_key_for_name(name), code) << name;
    }
    std::set<unsigned> codes;
    for (const keys::SpecialKey& key : keys::special_keys()) {
        if (key.mac == keys::kNoMacKey) {
            continue;
        }
        SCOPED_TRACE(std::string(key.name));
        EXPECT_EQ(keys::mac_key_for_name(key.name), key.mac);
        if (key.name != "alt_gr") { // the right Option key is also Alt Gr
            EXPECT_TRUE(codes.insert(key.mac).second) << "two keys on one code";
            EXPECT_EQ(keys::name_for_mac_key(key.mac), key.name);
        }
    }
    EXPECT_EQ(keys::name_for_mac_key(0x00), std::nullopt) << "character keys are named by the layout";
}

// Text rides on the events in pieces of at most 20 UTF-16 units, and a piece
// never ends between the halves of a surrogate pair.
TEST(MacTextChunks, PiecesOfTwentyUnitsKeepSurrogatePairsWhole) {
    const std::u16string pair = u"\U0001F600"; // two units
    const struct {
        const char* name;
        std::u16string text;
        std::vector<std::size_t> sizes;
    } cases[] = {
        {"empty", u"", {}},
        {"twenty", std::u16string(20, u'x'), {20}},
        {"twenty-one", std::u16string(21, u'x'), {20, 1}},
        {"pair across the cut", std::u16string(19, u'x') + pair + u"y", {19, 3}},
        {"pair at the end of a piece", std::u16string(18, u'x') + pair + u"y", {20, 1}},
        {"only pairs", pair + pair + pair + pair + pair + pair + pair + pair + pair + pair + pair, {20, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chunks = text_chunks(c.text);
        std::vector<std::size_t> sizes;
        std::u16string joined;
        for (const auto& chunk : chunks) {
            sizes.push_back(chunk.size());
            joined += chunk;
            EXPECT_FALSE(chunk.back() >= 0xD800 && chunk.back() <= 0xDBFF) << "a piece ends in a high surrogate";
        }
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_EQ(joined, c.text);
    }
}

TEST_F(MacPlayback, TypedTextGoesOutInPiecesWithoutFlags) {
    synthesizer->key("shift", true);
    posted();
    const std::string text = "xxxxxxxxxxxxxxxxxxx\xF0\x9F\x98\x80yz"; // 19 + 2 + 2 units
    synthesizer->type_text(text);
    const auto events = posted();
    ASSERT_EQ(events.size(), 4u);
    const std::u16string pieces[] = {std::u16string(19, u'x'), u"\U0001F600yz"};
    for (std::size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].type, i % 2 == 0 ? kCGEventKeyDown : kCGEventKeyUp);
        EXPECT_EQ(events[i].text, pieces[i / 2]);
        EXPECT_EQ(events[i].flags, 0u) << "a held Shift does not change the text";
    }
}

// Without the Accessibility right posted events vanish without a word, so
// the start fails instead, with one ERROR naming the pane that grants it.
TEST_F(MacPlayback, MissingRightsStopTheStartWithOneError) {
    const auto refuse = [this](bool FakeQuartz::*right) {
        std::lock_guard lock(quartz.mutex);
        quartz.*right = false;
    };
    const struct {
        const char* name;
        const char* pane;
        std::function<void()> start;
    } cases[] = {
        {"no Accessibility", "Accessibility",
         [&] {
             refuse(&FakeQuartz::accessibility);
             configure_input({}).create_input_synthesizer();
         }},
        {"no Input Monitoring", "Input Monitoring",
         [&] {
             refuse(&FakeQuartz::listen_access);
             configure_input({}).create_input_listener();
         }},
        {"tap refused later", "Input Monitoring",
         [&] {
             auto listener = configure_input({}).create_input_listener();
             refuse(&FakeQuartz::listen_access);
             listener->start_keyboard({});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        quartz.reset();
        auto log = test::capture_log();
        EXPECT_FALSE(catch_all("main", c.start)) << "the program exits 1";
        const auto errors = log->lines_starting("ERROR");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(std::string("System Settings > Privacy & Security > ") + c.pane), std::string::npos)
            << errors[0];
    }
    quartz.reset();
}

} // namespace
} // namespace reprisa::mac
