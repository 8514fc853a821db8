#include <gtest/gtest.h>

#include "Util/Json5.h"
#include "Util/Log.h"
#include "Util/Notation.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <regex>
#include <string>

using reprisa::Json;
using reprisa::number_notation;
using reprisa::to_notation;

namespace {

struct Case {
    Json value;
    std::string expected;
};

TEST(Notation, Numbers) {
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {960, "960"},
        {-1, "-1"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
        {100.0, "100.0"},
        {0.5, "0.5"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0 / 3, "0.3333333333333333"},
        {0.25 / 1920, "0.00013020833333333333"},
        {1e-6, "0.000001"},
        {1.5e15, "1500000000000000.0"},
        {9007199254740993.0, "9007199254740992.0"},
        {1e16, "1e+16"},
        {1e-7, "1e-07"},
        {-2.5e-300, "-2.5e-300"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {inf, "Infinity"},
        {-inf, "-Infinity"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(number_notation(c.value), c.expected);
        EXPECT_EQ(to_notation(c.value), c.expected);
    }
    EXPECT_THROW(number_notation(Json("0.5")), reprisa::Error);
}

TEST(Notation, ListsMapsTextsAndLiterals) {
    const Case cases[] = {
        {Json::array({960, 540}), "[960, 540]"},
        {Json::array({"0.5%", "0.25%"}), "['0.5%', '0.25%']"},
        {Json::object({{"delay", 100}, {"event_type", "EX"}, {"action_type", "input"}, {"action", "hello"}}),
         "{'delay': 100, 'event_type': 'EX', 'action_type': 'input', 'action': 'hello'}"},
        {Json::array({"run.json5", Json::array({1, 2.0}), Json::object()}), "['run.json5', [1, 2.0], {}]"},
        {Json::array(), "[]"},
        {Json::object(), "{}"},
        {Json::array({true, false, nullptr}), "[true, false, null]"},
        {Json("it's a \\ path"), R"('it\'s a \\ path')"},
        {Json("two\nlines\tand\r\x01\x7f"), R"('two\nlines\tand\r\x01\x7f')"},
        {Json("中文 ü 😀"), "'中文 ü 😀'"},
        {Json::object({{"o'k", "\"q\""}}), R"({'o\'k': '"q"'})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_notation(c.value), c.expected);
    }
}

TEST(Notation, ReadsBackAsJson5) {
    Json value = Json::object({{"numbers", Json::array({1, 1.0, -0.0, 1e-9, 1e20, 0.1 + 0.2})},
                               {"texts", Json::array({"a'b\\c", std::string("\0\x1f", 2), "\u2028"})},
                               {"more", Json::array({true, nullptr, Json::object({{"k", Json::array()}})})}});
    EXPECT_EQ(to_notation(reprisa::json5::parse(to_notation(value))), to_notation(value));
}

TEST(Notation, EveryRecordedFractionIsAPlayableFractionText) {
    // The recorder divides pixels by the screen size; the text must match the
    // playback pattern and read back to the very same fraction.
    const std::regex fraction_text("([0-1].[0-9]+)%");
    for (const int size : {1080, 1920, 2160, 3840, 7680}) {
        for (int pixel = 0; pixel <= size; ++pixel) {
            const double fraction = static_cast<double>(pixel) / size;
            const std::string text = number_notation(Json(fraction)) + "%";
            ASSERT_TRUE(std::regex_match(text, fraction_text)) << text;
            double back = -1;
            std::from_chars(text.data(), text.data() + text.size() - 1, back);
            ASSERT_EQ(back, fraction) << text;
        }
    }
}

} // namespace
