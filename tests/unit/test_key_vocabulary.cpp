#include <gtest/gtest.h>

#include "input/KeyVocabulary.h"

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

} // namespace
} // namespace reprisa::keys
