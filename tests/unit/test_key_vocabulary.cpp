#include <gtest/gtest.h>

#include "input/KeyVocabulary.h"

#include <linux/input-event-codes.h>

#include <set>
#include <string>

namespace reprisa::keys {
namespace {

// A key the listener names is recorded under a name that plays the same key.
TEST(KeyVocabulary, EveryKeyPlaysAsListenedAndAsRecorded) {
    std::set<std::string_view> names;
    for (const SpecialKey& key : special_keys()) {
        SCOPED_TRACE(std::string(key.name));
        EXPECT_TRUE(names.insert(key.name).second) << "named twice";
        EXPECT_EQ(keysym_for_name(key.name), key.keysym);
        EXPECT_EQ(keysym_for_name(recorded_name(key.name)), key.keysym);
        EXPECT_EQ(name_for_keysym(key.keysym), key.name);
        EXPECT_EQ(windows_key_name(key.vk).rfind("vk", 0), std::string_view::npos);
    }
    for (const KeyAlias& alias : key_aliases()) {
        EXPECT_EQ(keysym_for_name(alias.alias), keysym_for_name(alias.name)) << alias.alias;
    }
}

TEST(KeyVocabulary, NamesMatchInAnyCaseAndCharactersAreNoNames) {
    EXPECT_EQ(keysym_for_name("Shift_R"), keysym_for_name("shift_r"));
    EXPECT_EQ(keysym_for_name("PageUp"), keysym_for_name("page_up"));
    EXPECT_EQ(recorded_name("cmd"), "win");
    EXPECT_EQ(recorded_name("shift"), "shift");
    EXPECT_EQ(name_for_keysym(0xFF8D), "enter"); // the keypad's Enter
    for (const char* not_a_name : {"a", "", "f25", "num10", "shift "}) {
        EXPECT_FALSE(keysym_for_name(not_a_name)) << not_a_name;
    }
}

// Every key of the vocabulary is on a PC keyboard, so each has an evdev code,
// and reading that code back gives its name; the kernel's own constants check
// the numbers written in the table.
TEST(KeyVocabulary, EvdevCodesMatchTheKernelAndRoundTrip) {
    const std::pair<std::string_view, unsigned> kernel[] = {
        {"shift", KEY_LEFTSHIFT},
        {"alt_r", KEY_RIGHTALT},
        {"alt_gr", KEY_RIGHTALT},
        {"cmd", KEY_LEFTMETA},
        {"enter", KEY_ENTER},
        {"esc", KEY_ESC},
        {"delete", KEY_DELETE},
        {"page_down", KEY_PAGEDOWN},
        {"begin", KEY_KP5},
        {"print_screen", KEY_SYSRQ},
        {"menu", KEY_COMPOSE},
        {"pause", KEY_PAUSE},
        {"media_next", KEY_NEXTSONG},
        {"media_volume_up", KEY_VOLUMEUP},
        {"f1", KEY_F1},
        {"f10", KEY_F10},
        {"f11", KEY_F11},
        {"f12", KEY_F12},
        {"f13", KEY_F13},
        {"f24", KEY_F24},
        {"num0", KEY_KP0},
        {"num1", KEY_KP1},
        {"num5", KEY_KP5},
        {"num9", KEY_KP9},
    };
    for (const auto& [name, code] : kernel) {
        EXPECT_EQ(evdev_key_for_name(name), code) << name;
    }
    // Keys that share a code with another name read back as that name.
    const std::pair<std::string_view, std::string_view> shared[] = {{"alt_gr", "alt_r"}, {"begin", "num5"}};
    std::set<unsigned> codes;
    for (const SpecialKey& key : special_keys()) {
        SCOPED_TRACE(std::string(key.name));
        EXPECT_GT(key.evdev, 0u);
        EXPECT_LT(key.evdev, unsigned{KEY_MAX});
        EXPECT_EQ(evdev_key_for_name(key.name), key.evdev);
        EXPECT_EQ(evdev_key_for_name(recorded_name(key.name)), key.evdev);
        std::string_view expected = key.name;
        for (const auto& [name, reads_as] : shared) {
            expected = name == key.name ? reads_as : expected;
        }
        EXPECT_EQ(name_for_evdev_key(key.evdev), expected);
        codes.insert(key.evdev);
    }
    EXPECT_EQ(codes.size(), special_keys().size() - std::size(shared));
    EXPECT_EQ(evdev_key_for_name("ctrl_l"), KEY_LEFTCTRL);
    EXPECT_FALSE(evdev_key_for_name("a"));
    EXPECT_FALSE(name_for_evdev_key(KEY_A));
}

} // namespace
} // namespace reprisa::keys
