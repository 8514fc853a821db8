#include <gtest/gtest.h>

#include "Util/Json5.h"
#include "Util/Log.h"
#include "Util/Notation.h"
#include "Util/Utf8.h"

#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>

using reprisa::Json;
namespace json5 = reprisa::json5;

namespace {

// Notation shows integers without and non-integers with a decimal point, and
// keeps key order, so comparing notations checks values and number kinds.
std::string read(const std::string& text) {
    return reprisa::to_notation(json5::parse(text));
}

struct Valid {
    const char* name;
    std::string input;
    std::string expected; // in notation
};

class Json5Valid : public ::testing::TestWithParam<Valid> {};

TEST_P(Json5Valid, ReadsValueAndNumberKind) {
    const Valid& c = GetParam();
    EXPECT_EQ(read(c.input), c.expected) << c.input;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Json5Valid,
    ::testing::Values(
        // Keys
        Valid{"UnquotedKeys", "{a: 1, $b: 2, _c3: 3, \"d\": 4, 'e': 5}", "{'a': 1, '$b': 2, '_c3': 3, 'd': 4, 'e': 5}"},
        Valid{"UnicodeKeys", "{ünïcödé: 1, 中文: 2, ǅ: 3, a\u0301: 4, aⅫ: 5}",
              "{'ünïcödé': 1, '中文': 2, 'ǅ': 3, 'a\u0301': 4, 'aⅫ': 5}"},
        Valid{"EscapedKeys", R"({\u0061b: 1, c\u0064: 2, \u4e2d: 3, a\u200Cb: 4})",
              "{'ab': 1, 'cd': 2, '中': 3, 'a\u200Cb': 4}"},
        Valid{"ReservedWordsAsKeys", "{true: 1, null: 2, Infinity: 3, NaN: 4}",
              "{'true': 1, 'null': 2, 'Infinity': 3, 'NaN': 4}"},
        Valid{"LastDuplicateWinsAtFirstPosition", "{a: 1, b: 2, a: 3}", "{'a': 3, 'b': 2}"},
        // Texts
        Valid{"SingleAndDoubleQuotes", R"(['it\'s', "say \"hi\"", '"', "'"])", R"(['it\'s', 'say "hi"', '"', '\''])"},
        Valid{"SimpleEscapes", R"('\b\f\n\r\t\v\0\\\/\a\c')", R"('\x08\x0c\n\r\t\x0b\x00\\/ac')"},
        Valid{"HexAndUnicodeEscapes", R"('\x41\u0042\u00e9\u4E2D')", "'ABé中'"},
        Valid{"HexEscapesAboveAscii", R"('\xe9\xFF')", "'éÿ'"}, Valid{"SurrogatePair", R"('\uD83D\uDE00')", "'😀'"},
        Valid{"LineContinuations", "'a\\\nb\\\r\nc\\\rd\\\u2028e\\\u2029f'", "'abcdef'"},
        Valid{"RawSeparatorsAndTabInText", "'a\u2028b\u2029c\td'", "'a\u2028b\u2029c\\td'"},
        Valid{"NonAsciiAsItself", "'Größe 中文 😀'", "'Größe 中文 😀'"},
        // Numbers: no point and no exponent means integer, whatever the value
        Valid{"Integers", "[0, -0, 7, +7, -7, 960]", "[0, 0, 7, 7, -7, 960]"},
        Valid{"Hexadecimal", "[0x1F, 0XAB, -0x10, +0x0, 0x3C0]", "[31, 171, -16, 0, 960]"},
        Valid{"IntegerLimits", "[9223372036854775807, -9223372036854775808, 18446744073709551615, 0xFFFFFFFFFFFFFFFF]",
              "[9223372036854775807, -9223372036854775808, 18446744073709551615, 18446744073709551615]"},
        Valid{"WholeNonIntegers", "[960.0, 5e2, 5E+2, 1e0, 0.0, -0.0]", "[960.0, 500.0, 500.0, 1.0, 0.0, -0.0]"},
        Valid{"DecimalPoints", "[.5, 5., -.5, +5., 0.5e1, .5e-1, 5.e1]", "[0.5, 5.0, -0.5, 5.0, 5.0, 0.05, 50.0]"},
        Valid{"Fractions", "[0.00013020833333333333, 0.3333333333333333, 1e-2]",
              "[0.00013020833333333333, 0.3333333333333333, 0.01]"},
        Valid{"InfinityAndNaN", "[Infinity, -Infinity, +Infinity, NaN, -NaN, +NaN]",
              "[Infinity, -Infinity, Infinity, NaN, NaN, NaN]"},
        Valid{"BeyondDoubleRange", "[1e400, -1e400, 1e-400, 123456e-400000000000, 0.0000001e309]",
              "[Infinity, -Infinity, 0.0, 0.0, 1e+302]"},
        // Structure, comments and white space
        Valid{"Literals", "[true, false, null]", "[true, false, null]"},
        Valid{"TrailingCommas", "{a: [1, 2,], b: {c: 3,},}", "{'a': [1, 2], 'b': {'c': 3}}"},
        Valid{"EmptyContainers", "{a: [], b: {}, c: [[]], d: [{}]}", "{'a': [], 'b': {}, 'c': [[]], 'd': [{}]}"},
        Valid{"Comments", "/* head */ [1, // one\n 2 /* two */, /**/ 3] // last", "[1, 2, 3]"},
        Valid{"LineCommentEndsAtSeparator", "[1, // note\u2028 2]", "[1, 2]"},
        Valid{"LineCommentEndsAtLoneCR", "[1, // c\r2, // d\r\n3]", "[1, 2, 3]"},
        Valid{"CommentCharsInText", "['// not a comment', '/* nor this */']", "['// not a comment', '/* nor this */']"},
        Valid{"UnicodeWhiteSpace", "\uFEFF[\u00A01\u2003,\u20282\u3000,\v\f3\u2029]\u202F", "[1, 2, 3]"},
        Valid{"ScalarDocument", "  'alone'  ", "'alone'"},
        Valid{"RecordedEntry",
              "{\n  \"scripts\": [\n    {\n      \"delay\": 105,\n      \"event_type\": \"EM\",\n      "
              "\"action_type\": \"mouse move\",\n      \"action\": [\n        \"0.5%\",\n        \"0.25%\"\n      "
              "],\n      \"type\": \"event\"\n    }\n  ]\n}",
              "{'scripts': [{'delay': 105, 'event_type': 'EM', 'action_type': 'mouse move', 'action': ['0.5%', "
              "'0.25%'], 'type': 'event'}]}"}),
    [](const ::testing::TestParamInfo<Valid>& info) { return std::string(info.param.name); });

struct Invalid {
    const char* name;
    std::string input;
    std::size_t line;
    std::size_t column;
    const char* message; // a fragment of what()
};

class Json5Invalid : public ::testing::TestWithParam<Invalid> {};

TEST_P(Json5Invalid, NamesLineColumnAndWhatWasExpected) {
    const Invalid& c = GetParam();
    try {
        json5::parse(c.input);
        FAIL() << "no error for " << c.input;
    } catch (const json5::SyntaxError& e) {
        EXPECT_EQ(e.line(), c.line) << e.what();
        EXPECT_EQ(e.column(), c.column) << e.what();
        const std::string position = "line " + std::to_string(c.line) + ", column " + std::to_string(c.column);
        EXPECT_NE(std::string(e.what()).find(position), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Json5Invalid,
    ::testing::Values(Invalid{"Empty", "", 1, 1, "expected a value, found the end of the text"},
                      Invalid{"OnlyComment", "// nothing\n", 2, 1, "expected a value"},
                      Invalid{"UnclosedList", "[1, 2", 1, 6, "expected ',' or ']' after the element, found the end"},
                      Invalid{"MissingComma", "[1 2]", 1, 4, "expected ',' or ']' after the element, found '2'"},
                      Invalid{"MissingColon", "{a 1}", 1, 4, "expected ':' after the key, found '1'"},
                      Invalid{"NumberAsKey", "{1: 2}", 1, 2, "expected a key"},
                      Invalid{"DashInName", "{a-b: 1}", 1, 3, "expected ':' after the key, found '-'"},
                      Invalid{"EscapedDigitStartsName", R"({\u0031a: 1})", 1, 2, "allowed to begin a name"},
                      Invalid{"OnlyComma", "[,]", 1, 2, "expected a value, found ','"},
                      Invalid{"DoubleComma", "[1,,2]", 1, 4, "expected a value, found ','"},
                      Invalid{"CommaInEmptyMap", "{,}", 1, 2, "expected a key"},
                      Invalid{"MissingMemberValue", "{a:}", 1, 4, "expected a value, found '}'"},
                      Invalid{"Truncated", "tru", 1, 1, "expected a value"},
                      Invalid{"UndefinedIsNoValue", "undefined", 1, 1, "expected a value, found 'u'"},
                      Invalid{"TwoValues", "1 2", 1, 3, "expected the end of the text"},
                      Invalid{"ExtraBracket", "[1]]", 1, 4, "expected the end of the text"},
                      Invalid{"UnclosedText", "['abc", 1, 2, "closing ' for the text that begins here"},
                      Invalid{"RawLineBreakInText", "\"a\nb\"", 1, 3, "before the line ends"},
                      Invalid{"UnclosedComment", "[1] /* open", 1, 5, "'*/' to close the comment"},
                      Invalid{"LoneSlash", "[1] / 2", 1, 6, "expected '/' or '*' after '/'"},
                      Invalid{"LeadingZero", "[01]", 1, 3, "no digit after a leading 0"},
                      Invalid{"BareHexPrefix", "0x", 1, 3, "hexadecimal digit"},
                      Invalid{"EmptyExponent", "1e", 1, 3, "digit of the exponent"},
                      Invalid{"LonePoint", ".", 1, 2, "expected a digit"},
                      Invalid{"LoneSign", "[+]", 1, 3, "a number after the sign"},
                      Invalid{"ShortInfinity", "-Inf", 1, 2, "a number after the sign"},
                      Invalid{"OctalEscape", R"('\1')", 1, 3, "octal"},
                      Invalid{"ZeroEscapeBeforeDigit", R"('\08')", 1, 4, "no digit after \\0"},
                      Invalid{"BadHexEscape", R"('\xG0')", 1, 4, "hexadecimal digit"},
                      Invalid{"ShortUnicodeEscape", R"('\u12')", 1, 6, "hexadecimal digit"},
                      Invalid{"LoneHighSurrogate", R"('\uD800x')", 1, 8, "second half of the surrogate pair"},
                      Invalid{"LoneLowSurrogate", R"('\uDC00')", 1, 2, "without its first half"},
                      Invalid{"IntegerAboveRange", "[18446744073709551616]", 1, 2,
                              "an integer from -9223372036854775808"},
                      Invalid{"IntegerBelowRange", "-9223372036854775809", 1, 1, "an integer from"},
                      Invalid{"HexAboveRange", "0x10000000000000000", 1, 1, "an integer from"},
                      Invalid{"PositionOnLaterLine", "{\n  \"a\": 1,\n  b 2\n}", 3, 5, "expected ':'"},
                      Invalid{"CrLfIsOneLineBreak", "[\r\n1\r\n2]", 3, 1, "found '2'"},
                      Invalid{"LoneCrIsALineBreak", "[\r1\r2]", 3, 1, "found '2'"},
                      Invalid{"ColumnsCountCharacters", "['ü中😀', x]", 1, 9, "expected a value, found 'x'"},
                      Invalid{"NotUtf8", "[\"\xC3\x28\"]", 1, 3, "expected UTF-8 text, found the byte 0xC3"},
                      Invalid{"GbkBytes", "{a: '\xD6\xD0\xCE\xC4'}", 1, 6, "UTF-8"},
                      Invalid{"OverlongUtf8", "'\xC0\xAF'", 1, 2, "UTF-8"},
                      Invalid{"EncodedSurrogate", "'\xED\xA0\x80'", 1, 2, "UTF-8"},
                      Invalid{"TruncatedUtf8AtEnd", "'\xE4\xB8", 1, 2, "UTF-8"}),
    [](const ::testing::TestParamInfo<Invalid>& info) { return std::string(info.param.name); });

TEST(Json5Reader, NestingBeyondTheLimitIsAnErrorNotACrash) {
    const std::string hostile(100'000, '[');
    try {
        json5::parse(hostile);
        FAIL() << "no error for deep nesting";
    } catch (const json5::SyntaxError& e) {
        EXPECT_EQ(e.line(), 1u);
        EXPECT_EQ(e.column(), json5::max_depth + 1);
        EXPECT_NE(std::string(e.what()).find("nested at most 512 levels"), std::string::npos) << e.what();
    }

    std::string maps;
    for (int i = 0; i < 100'000; ++i) {
        maps += "{a:";
    }
    EXPECT_THROW(json5::parse(maps), json5::SyntaxError);

    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    const Json deepest = json5::parse(nested(json5::max_depth));
    EXPECT_EQ(json5::parse(json5::write(deepest)), deepest);
    EXPECT_THROW(json5::parse(nested(json5::max_depth + 1)), json5::SyntaxError);
}

TEST(Json5Reader, DamagedInputGivesAValueOrASyntaxError) {
    // Every prefix and many random byte changes of a document that uses most of
    // the grammar; each is read from a buffer of its exact size, so a read past
    // the end shows under the address sanitizer.
    const std::string source = "\uFEFF// head\n{a: [1, -0x1F, .5, 5., +1e-3, Infinity, -NaN,], 'b\\'c': \"\\x41\\u00e9"
                               "\\uD83D\\uDE00\\\n\", /* c */ ünï: {$d: null, e_1: true, f: false}, g: '中\u2028',}";
    ASSERT_NO_THROW(json5::parse(source));
    const auto attempt = [](const std::string& text) {
        const auto buffer = std::make_unique<char[]>(text.size());
        std::memcpy(buffer.get(), text.data(), text.size());
        try {
            const Json value = json5::parse(std::string_view(buffer.get(), text.size()));
            EXPECT_EQ(reprisa::to_notation(json5::parse(json5::write(value))), reprisa::to_notation(value)) << text;
        } catch (const json5::SyntaxError& e) {
            EXPECT_GE(e.line(), 1u);
            EXPECT_GE(e.column(), 1u);
        }
    };
    for (std::size_t length = 0; length < source.size(); ++length) {
        attempt(source.substr(0, length));
    }
    std::mt19937 random(7);
    const char replacements[] = "{}[]:,'\"\\/*+-.0123456789eExXuIN \n\r\t\xC3\xA9\xE2\x80\xA8\xFF";
    for (int round = 0; round < 5000; ++round) {
        std::string text = source;
        for (int changes = 1 + static_cast<int>(random() % 3); changes > 0; --changes) {
            const std::size_t at = random() % text.size();
            switch (random() % 3) {
            case 0:
                text[at] = replacements[random() % (sizeof replacements - 1)];
                break;
            case 1:
                text.erase(at, 1);
                break;
            default:
                text.insert(at, 1, replacements[random() % (sizeof replacements - 1)]);
            }
        }
        attempt(text);
    }
}

TEST(Json5Reader, LargeMapKeepsFirstPositionOfRepeatedKeys) {
    // Above a handful of members repeated keys are found through a hash table.
    std::string text = "{";
    std::string expected = "{";
    for (int i = 0; i < 40; ++i) {
        text += "k" + std::to_string(i) + ": " + std::to_string(i) + ", ";
        expected += (i ? ", '" : "'") + ("k" + std::to_string(i)) + "': " + std::to_string(i == 7 ? -1 : i);
    }
    text += "k7: -1}";
    expected += "}";
    EXPECT_EQ(read(text), expected);
}

TEST(Json5Reader, ContainersAreSizedExactly) {
    // Recordings hold many small maps and lists; spare capacity would double their memory.
    const Json doc = json5::parse("{a: [1, 2, 3], b: {c: 1, d: 2, e: 3, f: 4, g: 5}, h: 'x'}");
    EXPECT_EQ(doc.get_ref<const Json::object_t&>().capacity(), 3u);
    EXPECT_EQ(doc["a"].get_ref<const Json::array_t&>().capacity(), 3u);
    EXPECT_EQ(doc["b"].get_ref<const Json::object_t&>().capacity(), 5u);
}

// Positions count as syntax errors count them: lines end at LF, CRLF or a lone
// CR, columns are characters, comments and blanks are skipped.
TEST(Json5Reader, LocatesEveryValueByItsPath) {
    const std::string text =
        "// a recording\r\n"
        "{scripts: [\n"
        "  {type: 'event', delay: 5, action: [10, 'é€x']},\r"
        "  /* ünïcode */ {type: 'if', do: [], else: [\n"
        "      {type: 'goto', tolabel: 1}]},\n"
        "  {a: 1, b: 2, a: 3},\n"
        "  {k0: 0, k1: 1, k2: 2, k3: 3, k4: 4, k5: 5, k6: 6, k7: 7, k8: 8, k9: 9, k10: 10, k11: 11,"
        " k12: 12, k13: 13, k14: 14, k15: 15, k16: 16, k0: 'last'}]}";
    json5::Locations locations;
    EXPECT_FALSE(locations.find("").has_value()); // nothing read yet
    const Json document = json5::parse(text, &locations);
    EXPECT_EQ(document, json5::parse(text)); // locating changes nothing read

    struct Case {
        const char* path;
        std::size_t line;
        std::size_t column;
    };
    const Case cases[] = {
        {"", 2, 1},
        {"scripts", 2, 11},
        {"scripts[0]", 3, 3},
        {"scripts[0].delay", 3, 26},
        {"scripts[0].action[1]", 3, 42},
        {"scripts[1]", 4, 17}, // after a comment with non-ASCII text, on a line ended by a lone CR
        {"scripts[1].else[0]", 5, 7},
        {"scripts[1].else[0].tolabel", 5, 31},
        {"scripts[2].a", 6, 19}, // a repeated key: where its value comes from
        {"scripts[2].b", 6, 13},
        {"scripts[3].k0", 7, 141}, // the same in a map large enough for the hash table
        {"scripts[3].k16", 7, 133},
        // Past what the document holds: the innermost value reached.
        {"scripts[0].missing", 3, 3},
        {"scripts[0].delay[4]", 3, 26},
        {"scripts[9].do", 2, 11},
        {"scripts[1].do[0]", 4, 34},
        {"nothing", 2, 1},
        {"[0]", 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto position = locations.find(c.path);
        ASSERT_TRUE(position.has_value());
        EXPECT_EQ(position->line, c.line);
        EXPECT_EQ(position->column, c.column);
    }

    // A legacy list, and locations replaced by the next document read.
    json5::parse("[\n  [1, 'em', 'mouse move', [0, 0]],\n  [2, 'ek']]", &locations);
    EXPECT_EQ(locations.find("[1][1]")->line, 3u);
    EXPECT_EQ(locations.find("[1][1]")->column, 7u);
    EXPECT_EQ(locations.find("scripts")->line, 1u);
}

// The places are reserved from the text's size: a text of little but
// separators outgrows what was reserved, and texts and comments hold bytes
// that are no value. Neither moves a place. Blank runs of every length up to
// past eight, some at the text's end, are passed as single blanks are.
TEST(Json5Reader, LocatesValuesWhateverTheCountOfSeparators) {
    std::string many = "[";
    for (int i = 0; i < 100'000; ++i) {
        many += "0,";
    }
    many += "1]";
    json5::Locations locations;
    ASSERT_EQ(json5::parse(many, &locations).size(), 100'001u);
    EXPECT_EQ(locations.find("[100000]")->column, 200'002u);
    EXPECT_EQ(locations.find("[77]")->column, 156u);

    std::string padded = "{a: ',,,::[[', /* ,:[ */ b: [";
    for (int blanks = 0; blanks <= 17; ++blanks) {
        padded += std::string(static_cast<std::size_t>(blanks), ' ') + "\n" +
                  std::string(static_cast<std::size_t>(blanks), ' ') + "1,";
    }
    padded += "],          }          ";
    const Json document = json5::parse(padded, &locations);
    EXPECT_EQ(document["b"].size(), 18u);
    EXPECT_EQ(locations.find("a")->column, 5u);
    EXPECT_EQ(locations.find("b")->column, 29u);
    EXPECT_EQ(locations.find("b[17]")->line, 19u);
    EXPECT_EQ(locations.find("b[17]")->column, 18u);
}

// A long text handed back as it is read: what lies behind the reader is
// scribbled over, as pages handed back to the system may read as anything.
// The value and the place of an error must be those of a plain read, whatever
// line ends the text uses and wherever the steps of handing back fall.
TEST(Json5Reader, TextHandedBackBehindTheReaderReadsAsAPlainRead) {
    struct Case {
        const char* name;
        const char* line_end;
        std::string tail; // after the long list: the rest of the document
    };
    const Case cases[] = {
        {"LfValid", "\n", "]}"},
        {"CrlfValid", "\r\n", "]}"},
        {"LfErrorAfterWideCharacters", "\n", "'\u00e9\u4e2d', 'é中文' @]}"},
        {"CrlfError", "\r\n", "\r\n  1 2]}"},
        {"CrError", "\r", "\r\r  'x' +]}"},
    };
    for (const Case& c : cases) {
        std::string text = std::string("{scripts: [") + c.line_end;
        for (int i = 0; text.size() < (std::size_t{9} << 18); ++i) {
            text += "  {delay: " + std::to_string(i) + ", action: ['0.5%', 'é'], type: 'event'}," + c.line_end;
        }
        text += c.tail;
        std::string plain_result;
        try {
            plain_result = reprisa::to_notation(json5::parse(text));
        } catch (const json5::SyntaxError& error) {
            plain_result = error.what();
        }
        std::string handed_back = text;
        const char* const start = handed_back.data();
        int releases = 0;
        std::string result;
        try {
            result = reprisa::to_notation(json5::parse(handed_back, [&](const char* before) {
                std::memset(const_cast<char*>(start), '{', static_cast<std::size_t>(before - start));
                ++releases;
            }));
        } catch (const json5::SyntaxError& error) {
            result = error.what();
        }
        EXPECT_GE(releases, 1) << c.name;
        EXPECT_EQ(result, plain_result) << c.name;
        EXPECT_EQ(result.rfind("Syntax error", 0) == 0, std::string(c.tail) != "]}")
            << c.name << ": " << result.substr(0, 80);
    }
}

TEST(Json5Writer, LayoutIsTwoSpacesPerLevelWithTextsAsThemselves) {
    Json entry;
    entry["delay"] = 105;
    entry["event_type"] = "EK";
    entry["action_type"] = "key down";
    entry["action"] = Json::array({65, "a", 0});
    entry["type"] = "event";
    Json doc;
    doc["scripts"] = Json::array({entry});
    doc["note"] = "中文 ü";
    doc["empty"] = Json::object();
    doc["none"] = Json::array();
    EXPECT_EQ(json5::write(doc), "{\n"
                                 "  \"scripts\": [\n"
                                 "    {\n"
                                 "      \"delay\": 105,\n"
                                 "      \"event_type\": \"EK\",\n"
                                 "      \"action_type\": \"key down\",\n"
                                 "      \"action\": [\n"
                                 "        65,\n"
                                 "        \"a\",\n"
                                 "        0\n"
                                 "      ],\n"
                                 "      \"type\": \"event\"\n"
                                 "    }\n"
                                 "  ],\n"
                                 "  \"note\": \"中文 ü\",\n"
                                 "  \"empty\": {},\n"
                                 "  \"none\": []\n"
                                 "}");
}

TEST(Json5Writer, ReadsBackToSameValuesAndKinds) {
    const double inf = std::numeric_limits<double>::infinity();
    Json doc = Json::object();
    doc["numbers"] = Json::array({0, -1, 100.0, 0.5, -0.0, 1e300, 5e-324, 1e-7, 1e16, 0.25 / 1920, 1.0 / 3,
                                  std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::uint64_t>::max(),
                                  inf, -inf, std::numeric_limits<double>::quiet_NaN()});
    doc["texts"] = Json::array({"", "it's \"quoted\" \\ back", std::string("nul\0x", 5), "\x01\x1f\x7f\b\f\n\r\t",
                                "\u2028\u2029", "😀 中文", "/* not */ // comment"});
    doc["with \"odd\" key\n"] = Json::array({true, false, nullptr, Json::object(), Json::array({Json::array()})});
    doc["中"] = Json::object({{"z", 1}, {"a", 2}});

    const std::string written = json5::write(doc);
    EXPECT_EQ(reprisa::to_notation(json5::parse(written)), reprisa::to_notation(doc)) << written;
    EXPECT_EQ(json5::write(json5::parse(written)), written);
}

TEST(Json5Writer, RefusesWhatTheReaderCouldNotReadBack) {
    EXPECT_THROW(json5::write(Json("\xC3\x28")), reprisa::Error);
    Json deep = Json::array();
    for (std::size_t i = 0; i < json5::max_depth; ++i) {
        deep = Json::array({std::move(deep)});
    }
    EXPECT_THROW(json5::write(deep), reprisa::Error);
    EXPECT_THROW(json5::write(Json::binary({1, 2})), reprisa::Error);
}

TEST(Utf8, DecodeReplacesMalformedBytes) {
    using reprisa::utf8::decode;
    EXPECT_EQ(decode("aé中😀"), U"aé中😀");
    EXPECT_EQ(decode("a\xff"
                     "b"),
              U"a\ufffdb");
    EXPECT_EQ(decode("\xe4\xb8"), U"\ufffd");       // cut short
    EXPECT_EQ(decode("\xc0\xaf"), U"\ufffd");       // overlong
    EXPECT_EQ(decode("\xed\xa0\x80x"), U"\ufffdx"); // surrogate
}

// Text from outside made fit for a script: ill-formed bytes as U+FFFD, and a
// text that a length cap cut ends before the character the cut went through.
TEST(Utf8, MakeValidReplacesBadBytesAndDropsACutCharacter) {
    struct Case {
        std::string in;
        bool cut;
        std::string out;
    };
    const Case cases[] = {
        {"plain é 中 😀", false, "plain é 中 😀"},
        {"a\xff\xfe"
         "b",
         false, "a\uFFFD\uFFFDb"},
        {"title \xe4\xb8", false, "title \uFFFD"},    // short, not cut: a bad character
        {"title \xe4\xb8", true, "title "},           // cut inside 中
        {"title \xf0\x9f\x98", true, "title "},       // cut inside 😀
        {"title \xc3", true, "title "},               // cut inside é
        {"title \xc3\xa9", true, "title \u00e9"},     // cut after a whole character
        {"title \xff", true, "title \uFFFD"},         // no character starts with 0xFF
        {"\xc3(title\xe4\xb8", true, "\uFFFD(title"}, // bad inside, cut at the end
        {"", true, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reprisa::utf8::make_valid(c.in, c.cut), c.out) << c.in << (c.cut ? " (cut)" : "");
    }
}

} // namespace
