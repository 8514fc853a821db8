#include "Util/Json5.h"

#include "Util/Log.h"
#include "Util/Notation.h"
#include "Util/Utf8.h"
#include "Util/ValueWalk.h"

#include <QChar>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace reprisa::json5 {

SyntaxError::SyntaxError(const std::string& message, std::size_t line, std::size_t column)
    : std::runtime_error(message), line_(line), column_(column) {}

namespace {

// ---- Character classes of JSON5 -----------------------------------------------

// White space of JSON5: ECMAScript's set plus the line terminators.
bool is_space(char32_t cp) {
    switch (cp) {
    case '\t':
    case '\n':
    case 0x0B:
    case 0x0C:
    case '\r':
    case ' ':
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return cp >= 0x2000 && cp <= 0x200A;
    }
}

bool is_identifier_start(char32_t cp) {
    if (cp < 0x80) {
        return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || cp == '$' || cp == '_';
    }
    switch (QChar::category(cp)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_Letter:
        return true;
    default:
        return false;
    }
}

bool is_identifier_part(char32_t cp) {
    if (is_identifier_start(cp)) {
        return true;
    }
    if (cp < 0x80) {
        return cp >= '0' && cp <= '9';
    }
    if (cp == 0x200C || cp == 0x200D) {
        return true;
    }
    switch (QChar::category(cp)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Number_DecimalDigit:
    case QChar::Punctuation_Connector:
        return true;
    default:
        return false;
    }
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Bytes that end the plain run of a quoted text: its quote, a backslash, or a
// line break (an error unless escaped).
struct StopTable {
    std::array<bool, 256> double_quoted{};
    std::array<bool, 256> single_quoted{};
    constexpr StopTable() {
        for (unsigned char c : {'\\', '\n', '\r'}) {
            double_quoted[c] = true;
            single_quoted[c] = true;
        }
        double_quoted['"'] = true;
        single_quoted['\''] = true;
    }
};
constexpr StopTable stop_table;

} // namespace

// ---- Reader --------------------------------------------------------------------

class Reader {
public:
    Reader(std::string_view text, Locations* locations, const ReleaseText* release, const StopCheck& stop)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()),
          // A line or column is at most one more than the text's size.
          locations_(text.size() < std::numeric_limits<Locations::Index>::max() ? locations : nullptr),
          counted_to_(text.data()), release_(release), released_(text.data()), stop_(stop), stop_checked_(text.data()) {
    }

    Json run();

private:
    // One list or map whose elements are being read. Its elements wait on the
    // reader's value stack (and its keys on the key stack) until it closes, so
    // each container is allocated once at its exact size.
    struct Frame {
        bool object;
        std::size_t values_base;
        std::size_t keys_base;
        Locations::Index node = 0; // its entry in locations_
    };

    [[noreturn]] void fail_at(const char* position, const std::string& what) const;
    [[noreturn]] void fail(const char* position, const std::string& expected) const {
        fail_at(position, "expected " + expected + ", found " + found(position));
    }
    [[noreturn]] void fail(const std::string& expected) const { fail(p_, expected); }
    std::string found(const char* position) const;

    bool at(char c) const { return p_ != end_ && *p_ == c; }
    void skip_space();
    void skip_comment();

    Locations::Position position_of(const char* position);

    bool read_value(); // false when it opened a list or map
    bool read_located_value();
    bool read_plain_value();
    void read_key_and_colon();
    void read_identifier_key();
    std::string_view read_quoted();
    void read_escape(std::string& out, char quote);
    void read_literal(const char* word, Json value);
    void read_number();
    void open(bool object);
    void close();
    void close_object(const Frame& frame);
    void release_behind();
    void reserve_locations();
    void locate_members(const Frame& frame, const std::vector<std::size_t>& target);
    void note_repeated_keys(const Frame& frame, const std::vector<std::size_t>& target);
    std::string path_of(const Frame& closing) const;

    const char* const begin_;
    const char* p_;
    const char* const end_;
    std::vector<Json> values_;
    std::vector<std::string> keys_;
    std::vector<Frame> frames_;
    std::string scratch_;

    // Only when asked for: the node of each value on values_, and how far the
    // line count has come.
    Locations* const locations_;
    std::vector<Locations::Index> located_;
    const char* counted_to_;
    std::size_t line_ = 1;
    std::size_t column_ = 1;

    // The text before released_ has been handed back and reads as anything;
    // the line and column where it ends are kept for the error messages.
    const ReleaseText* const release_;
    const char* released_;
    std::size_t released_line_ = 1;
    std::size_t released_column_ = 1;

    const StopCheck& stop_;
    const char* stop_checked_; // where the stop was last asked
};

namespace {

// Hands the text back in steps of this size.
constexpr std::ptrdiff_t kReleaseStep = std::ptrdiff_t{2} << 20;

// Advances a line and column count over [from, to) as the error messages count
// them: a line ends at LF, at CR and at CRLF; a column is a character.
// Counting in blocks of a fixed size lets the compiler count many bytes at once.
std::size_t count_of(const char* from, const char* to, char wanted) {
    constexpr std::size_t kBlock = 64;
    std::size_t count = 0;
    const char* q = from;
    for (; to - q >= static_cast<std::ptrdiff_t>(kBlock); q += kBlock) {
        unsigned in_block = 0;
        for (std::size_t i = 0; i < kBlock; ++i) {
            in_block += q[i] == wanted ? 1u : 0u;
        }
        count += in_block;
    }
    for (; q < to; ++q) {
        count += *q == wanted ? 1u : 0u;
    }
    return count;
}

void count_position(const char* from, const char* to, const char* end, std::size_t& line, std::size_t& column) {
    // Between two values of a recording lie a few bytes: one pass over them
    // costs less than the counts in blocks below.
    if (to - from < 64) {
        for (const char* q = from; q < to; ++q) {
            const char c = *q;
            if (c == '\n' || (c == '\r' && (q + 1 == end || q[1] != '\n'))) {
                ++line;
                column = 1;
            } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && c != '\r') {
                ++column;
            }
        }
        return;
    }
    std::size_t breaks = count_of(from, to, '\n');
    if (const std::size_t returns = count_of(from, to, '\r'); returns > 0) {
        // A CR before an LF ends no line of its own.
        std::size_t before_lf = 0;
        for (const char* q = from; q < to; ++q) {
            if (*q == '\r' && q + 1 < end && q[1] == '\n') {
                ++before_lf;
            }
        }
        breaks += returns - before_lf;
    }
    // The column counts from the last line end in the range, if any.
    const char* line_start = from;
    if (breaks > 0) {
        line += breaks;
        column = 1;
        line_start = to;
        while (line_start > from && line_start[-1] != '\n' &&
               !(line_start[-1] == '\r' && (line_start == end || *line_start != '\n'))) {
            --line_start;
        }
    }
    for (const char* c = line_start; c < to; ++c) {
        if ((static_cast<unsigned char>(*c) & 0xC0) != 0x80 && *c != '\r') {
            ++column;
        }
    }
}

} // namespace

// Values are located in the order they begin, so the count moves forward only
// and the whole text is counted once.
Locations::Position Reader::position_of(const char* position) {
    count_position(counted_to_, position, end_, line_, column_);
    counted_to_ = position;
    return {line_, column_};
}

// Without locations, line and column are counted only here and where the text
// is handed back, so reading pays nothing for them.
void Reader::fail_at(const char* position, const std::string& what) const {
    std::size_t line = released_line_;
    std::size_t column = released_column_;
    count_position(released_, position, end_, line, column);
    throw SyntaxError("Syntax error at line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
                          what,
                      line, column);
}

std::string Reader::found(const char* position) const {
    if (position >= end_) {
        return "the end of the text";
    }
    const auto c = static_cast<unsigned char>(*position);
    if (c >= 0x21 && c < 0x7F) {
        return std::string("'") + static_cast<char>(c) + "'";
    }
    if (c >= 0x80) {
        std::size_t length = 0;
        const char32_t cp = utf8::decode_valid(position, &length);
        if (!QChar::isPrint(cp) || is_space(cp)) {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(cp));
            return buffer;
        }
        return "'" + std::string(position, length) + "'";
    }
    switch (c) {
    case ' ':
        return "a blank";
    case '\n':
    case '\r':
        return "a line break";
    case '\t':
        return "a tab";
    default: {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
        return buffer;
    }
    }
}

void Reader::skip_space() {
    const char* p = p_;
    for (;;) {
        // Indentation comes in runs of blanks: up to eight are passed at once.
        if constexpr (std::endian::native == std::endian::little) {
            while (end_ - p >= 8) {
                std::uint64_t word;
                std::memcpy(&word, p, 8);
                const std::uint64_t other = word ^ 0x2020202020202020ULL;
                if (other != 0) {
                    p += __builtin_ctzll(other) / 8;
                    break;
                }
                p += 8;
            }
        }
        if (p == end_) {
            break;
        }
        const char c = *p;
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == 0x0B || c == 0x0C) {
            ++p;
            continue;
        }
        if (c == '/') {
            p_ = p;
            skip_comment();
            p = p_;
            continue;
        }
        if (static_cast<unsigned char>(c) < 0x80) {
            break;
        }
        std::size_t length = 0;
        if (!is_space(utf8::decode_valid(p, &length))) {
            break;
        }
        p += length;
    }
    p_ = p;
}

void Reader::skip_comment() {
    const char* const start = p_;
    if (p_ + 1 < end_ && p_[1] == '*') {
        const std::string_view rest(p_ + 2, static_cast<std::size_t>(end_ - p_ - 2));
        const auto close = rest.find("*/");
        if (close == std::string_view::npos) {
            fail_at(start, "expected '*/' to close the comment that begins here, found the end of the text");
        }
        p_ = rest.data() + close + 2;
        return;
    }
    if (p_ + 1 < end_ && p_[1] == '/') {
        p_ += 2;
        while (p_ != end_) {
            const char c = *p_;
            if (c == '\n' || c == '\r') {
                return;
            }
            // U+2028 and U+2029 end a line comment as well.
            if (c == '\xE2' && end_ - p_ >= 3 && p_[1] == '\x80' && (p_[2] == '\xA8' || p_[2] == '\xA9')) {
                return;
            }
            ++p_;
        }
        return;
    }
    fail(p_ + 1, "'/' or '*' after '/' to begin a comment");
}

void Reader::open(bool object) {
    if (frames_.size() >= max_depth) {
        fail("lists and maps nested at most " + std::to_string(max_depth) + " levels deep, not a deeper " +
             (object ? "map" : "list"));
    }
    frames_.push_back(Frame{object, values_.size(), keys_.size()});
    ++p_;
}

void Reader::close() {
    const Frame frame = frames_.back();
    frames_.pop_back();
    if (frame.object) {
        close_object(frame);
        return;
    }
    if (locations_ != nullptr) {
        locate_members(frame, {});
    }
    Json list(Json::value_t::array);
    auto& elements = list.get_ref<Json::array_t&>();
    const auto first = values_.begin() + static_cast<std::ptrdiff_t>(frame.values_base);
    elements.assign(std::make_move_iterator(first), std::make_move_iterator(values_.end()));
    values_.erase(first, values_.end());
    values_.push_back(std::move(list));
}

void Reader::close_object(const Frame& frame) {
    const std::size_t count = values_.size() - frame.values_base;
    const auto key = [&](std::size_t i) -> std::string& { return keys_[frame.keys_base + i]; };
    const auto value = [&](std::size_t i) -> Json& { return values_[frame.values_base + i]; };

    // target[i]: where member i goes in the map; a repeated key goes where its
    // first occurrence went and replaces that value.
    bool repeated = false;
    std::vector<std::size_t> target;
    if (count <= 16) {
        for (std::size_t i = 1; i < count && !repeated; ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                if (key(i) == key(j)) {
                    repeated = true;
                    break;
                }
            }
        }
    }
    if (count > 16 || repeated) {
        std::unordered_map<std::string_view, std::size_t> first_position;
        first_position.reserve(count);
        target.resize(count);
        std::size_t next = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const auto [it, inserted] = first_position.try_emplace(key(i), next);
            target[i] = it->second;
            if (inserted) {
                ++next;
            } else {
                repeated = true;
            }
        }
        if (!repeated) {
            target.clear();
        }
    }

    if (locations_ != nullptr) {
        if (repeated) {
            note_repeated_keys(frame, target);
        }
        locate_members(frame, target);
    }

    Json map(Json::value_t::object);
    auto& members = map.get_ref<Json::object_t&>();
    if (!repeated) {
        members.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            // The vector's own emplace_back: the keys are known to be distinct.
            members.Container::emplace_back(std::move(key(i)), std::move(value(i)));
        }
    } else {
        std::size_t distinct = 0;
        for (std::size_t i = 0; i < count; ++i) {
            distinct = std::max(distinct, target[i] + 1);
        }
        members.reserve(distinct);
        for (std::size_t i = 0; i < count; ++i) {
            if (target[i] == members.size()) {
                members.Container::emplace_back(std::move(key(i)), std::move(value(i)));
            } else {
                (members.begin() + static_cast<std::ptrdiff_t>(target[i]))->second = std::move(value(i));
            }
        }
    }
    keys_.resize(frame.keys_base);
    values_.resize(frame.values_base);
    values_.push_back(std::move(map));
}

// Where a closing map stands, as Locations::find() takes it: the enclosing
// frames still hold the key or index under which each nested value is read.
std::string Reader::path_of(const Frame& closing) const {
    std::string path;
    for (std::size_t i = 0; i < frames_.size(); ++i) {
        const Frame& parent = frames_[i];
        const Frame& child = i + 1 < frames_.size() ? frames_[i + 1] : closing;
        if (parent.object) {
            path += (path.empty() ? "" : ".") + keys_[child.keys_base - 1];
        } else {
            path += "[" + std::to_string(child.values_base - parent.values_base) + "]";
        }
    }
    return path;
}

// Each member whose key stood before in the same map; runs before the keys
// move into the map.
void Reader::note_repeated_keys(const Frame& frame, const std::vector<std::size_t>& target) {
    std::size_t distinct = 0;
    std::string path;
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (target[i] == distinct) {
            ++distinct;
            continue;
        }
        if (path.empty() && !frames_.empty()) {
            path = path_of(frame);
        }
        const Locations::Node& node = locations_->nodes_[located_[frame.values_base + i]];
        locations_->repeated_keys_.push_back({path, keys_[frame.keys_base + i], {node.line, node.column}});
    }
}

// The members of a closing list or map, in the order the value holds them: a
// repeated key keeps its first place and takes the last value (`target`, empty
// when no key repeats). Runs before the keys move into the map.
void Reader::locate_members(const Frame& frame, const std::vector<std::size_t>& target) {
    Locations& locations = *locations_;
    const std::size_t count = values_.size() - frame.values_base;
    const std::size_t first = locations.members_.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t place = first + (target.empty() ? i : target[i]);
        const Locations::Member member{located_[frame.values_base + i],
                                       frame.object ? locations.key_id(keys_[frame.keys_base + i]) : Locations::no_key};
        if (place == locations.members_.size()) {
            locations.members_.push_back(member);
        } else {
            locations.members_[place] = member;
        }
    }
    // Both counts stay below half the text's size, which is below 4 GiB: a
    // member takes two bytes at least, itself and a comma.
    Locations::Node& node = locations.nodes_[frame.node];
    node.first_member = static_cast<Locations::Index>(first);
    node.member_count =
        static_cast<Locations::Index>(locations.members_.size() - first) | (frame.object ? Locations::map_bit : 0);
    located_.resize(frame.values_base);
    located_.push_back(frame.node);
}

// The text of a quoted key or value: in place in the text when it holds no
// escape, else in scratch_; valid until the next text is read. Its string is
// then made once, in place and at its exact size (assigning to an existing
// string would round its capacity up to twice the small-string buffer).
std::string_view Reader::read_quoted() {
    const char quote = *p_;
    const char* const start = p_;
    const auto& stops = quote == '"' ? stop_table.double_quoted : stop_table.single_quoted;
    const char* run = p_ + 1;
    const char* p = run;
    while (p != end_ && !stops[static_cast<unsigned char>(*p)]) {
        ++p;
    }
    p_ = p;
    if (p_ != end_ && *p_ == quote) {
        const std::string_view text(run, static_cast<std::size_t>(p_ - run));
        ++p_;
        return text;
    }
    scratch_.assign(run, p_);
    for (;;) {
        if (p_ == end_) {
            fail_at(start, std::string("expected a closing ") + quote +
                               " for the text that begins here, found the end of the text");
        }
        const char c = *p_;
        if (c == quote) {
            ++p_;
            break;
        }
        if (c == '\n' || c == '\r') {
            fail(std::string("a closing ") + quote + " before the line ends (write \\n for a line break in a text)");
        }
        if (c == '\\') {
            read_escape(scratch_, quote);
            continue;
        }
        run = p_;
        while (p_ != end_ && !stops[static_cast<unsigned char>(*p_)]) {
            ++p_;
        }
        scratch_.append(run, p_);
    }
    return scratch_;
}

void Reader::read_escape(std::string& out, char quote) {
    const char* const backslash = p_;
    ++p_;
    if (p_ == end_) {
        fail(std::string("an escaped character and a closing ") + quote);
    }
    const char c = *p_;
    auto hex_digits = [&](int count) {
        char32_t value = 0;
        for (int i = 0; i < count; ++i) {
            const int digit = p_ + 1 + i < end_ ? hex_value(p_[1 + i]) : -1;
            if (digit < 0) {
                fail(p_ + 1 + i, std::string("a hexadecimal digit in the escape \\") + c);
            }
            value = (value << 4) | static_cast<char32_t>(digit);
        }
        p_ += 1 + count;
        return value;
    };
    switch (c) {
    case 'b':
        out += '\b';
        break;
    case 'f':
        out += '\f';
        break;
    case 'n':
        out += '\n';
        break;
    case 'r':
        out += '\r';
        break;
    case 't':
        out += '\t';
        break;
    case 'v':
        out += '\v';
        break;
    case '0':
        if (p_ + 1 < end_ && is_digit(p_[1])) {
            fail(p_ + 1, "no digit after \\0 (octal escapes are not JSON5; write \\x or \\u)");
        }
        out += '\0';
        break;
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
        fail("an escape other than a digit after '\\' (octal escapes are not JSON5; write \\x or \\u)");
    case 'x':
        utf8::append(out, hex_digits(2));
        return;
    case 'u': {
        const char32_t unit = hex_digits(4);
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            fail(backslash, "a character, not the second half " + std::string(backslash, p_) +
                                " of a surrogate pair without its first half");
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (end_ - p_ < 6 || p_[0] != '\\' || p_[1] != 'u') {
                fail(p_, "\\u and the second half of the surrogate pair begun by " + std::string(backslash, p_));
            }
            const char* const second = p_;
            ++p_;
            const char32_t low = hex_digits(4);
            if (low < 0xDC00 || low > 0xDFFF) {
                fail(second, "the second half of the surrogate pair begun by " + std::string(backslash, second));
            }
            utf8::append(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            return;
        }
        utf8::append(out, unit);
        return;
    }
    case '\r':
        ++p_;
        if (at('\n')) {
            ++p_;
        }
        return; // a line continuation adds nothing
    case '\n':
        break;
    default:
        if (static_cast<unsigned char>(c) >= 0x80) {
            std::size_t length = 0;
            const char32_t cp = utf8::decode_valid(p_, &length);
            if (cp != 0x2028 && cp != 0x2029) {
                out.append(p_, length);
            }
            p_ += length;
            return;
        }
        out += c; // any other character stands for itself
        break;
    }
    ++p_;
}

void Reader::read_identifier_key() {
    const char* const start = p_;
    // Plain ASCII names need no decoding.
    while (p_ != end_) {
        const char c = *p_;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' ||
            (p_ != start && c >= '0' && c <= '9')) {
            ++p_;
        } else {
            break;
        }
    }
    if (p_ == end_ || (*p_ != '\\' && static_cast<unsigned char>(*p_) < 0x80)) {
        if (p_ == start) {
            fail("a key: a text in quotes or a name");
        }
        keys_.emplace_back(start, p_);
        return;
    }
    scratch_.assign(start, p_);
    while (p_ != end_) {
        const char* const here = p_;
        const bool first = scratch_.empty();
        char32_t cp = 0;
        if (*p_ == '\\') {
            if (p_ + 1 == end_ || p_[1] != 'u') {
                fail(p_ + 1, "'u' after '\\' in a name (only \\u escapes are allowed there)");
            }
            ++p_;
            cp = 0;
            for (int i = 0; i < 4; ++i) {
                const int digit = p_ + 1 + i < end_ ? hex_value(p_[1 + i]) : -1;
                if (digit < 0) {
                    fail(p_ + 1 + i, "a hexadecimal digit in the escape \\u");
                }
                cp = (cp << 4) | static_cast<char32_t>(digit);
            }
            p_ += 5;
            if (first ? !is_identifier_start(cp) : !is_identifier_part(cp)) {
                fail(here, std::string("an escape of a character allowed ") + (first ? "to begin" : "in") +
                               " a name, not " + std::string(here, p_));
            }
        } else {
            std::size_t length = 0;
            cp = utf8::decode_valid(p_, &length);
            if (first ? !is_identifier_start(cp) : !is_identifier_part(cp)) {
                if (first) {
                    fail("a key: a text in quotes or a name");
                }
                break;
            }
            p_ += length;
        }
        utf8::append(scratch_, cp);
    }
    keys_.emplace_back(scratch_);
}

void Reader::read_key_and_colon() {
    if (p_ != end_ && (*p_ == '"' || *p_ == '\'')) {
        keys_.emplace_back(read_quoted());
    } else {
        read_identifier_key();
    }
    skip_space();
    if (!at(':')) {
        fail("':' after the key");
    }
    ++p_;
    skip_space();
}

void Reader::read_literal(const char* word, Json value) {
    const std::size_t length = std::strlen(word);
    if (static_cast<std::size_t>(end_ - p_) < length || std::memcmp(p_, word, length) != 0) {
        fail("a value");
    }
    p_ += length;
    values_.push_back(std::move(value));
}

void Reader::read_number() {
    const char* const start = p_;
    bool negative = false;
    if (*p_ == '+' || *p_ == '-') {
        negative = *p_ == '-';
        ++p_;
    }
    const auto remaining = [&] { return static_cast<std::size_t>(end_ - p_); };
    if (remaining() >= 8 && std::memcmp(p_, "Infinity", 8) == 0) {
        p_ += 8;
        const double inf = std::numeric_limits<double>::infinity();
        values_.emplace_back(negative ? -inf : inf);
        return;
    }
    if (remaining() >= 3 && std::memcmp(p_, "NaN", 3) == 0) {
        p_ += 3;
        values_.emplace_back(std::numeric_limits<double>::quiet_NaN());
        return;
    }
    if (p_ == end_ || (!is_digit(*p_) && *p_ != '.')) {
        fail(p_ == start ? "a value" : "a number after the sign");
    }

    const auto push_integer = [&](std::uint64_t magnitude, bool overflow) {
        constexpr std::uint64_t int_max = std::numeric_limits<std::int64_t>::max();
        if (overflow || (negative && magnitude > int_max + 1)) {
            fail_at(start, "expected an integer from -9223372036854775808 to 18446744073709551615, found a larger "
                           "one (with a decimal point it reads as a non-integer)");
        }
        if (negative) {
            values_.emplace_back(static_cast<std::int64_t>(0 - magnitude));
        } else if (magnitude <= int_max) {
            values_.emplace_back(static_cast<std::int64_t>(magnitude));
        } else {
            values_.emplace_back(magnitude);
        }
    };

    if (remaining() >= 2 && p_[0] == '0' && (p_[1] == 'x' || p_[1] == 'X')) {
        p_ += 2;
        const char* const digits = p_;
        std::uint64_t magnitude = 0;
        bool overflow = false;
        for (int digit; p_ != end_ && (digit = hex_value(*p_)) >= 0; ++p_) {
            overflow = overflow || magnitude > (std::numeric_limits<std::uint64_t>::max() >> 4);
            magnitude = (magnitude << 4) | static_cast<std::uint64_t>(digit);
        }
        if (p_ == digits) {
            fail("a hexadecimal digit after '0x'");
        }
        push_integer(magnitude, overflow);
        return;
    }

    const char* const int_begin = p_;
    while (p_ != end_ && is_digit(*p_)) {
        ++p_;
    }
    const char* const int_end = p_;
    if (int_end - int_begin > 1 && *int_begin == '0') {
        fail(int_begin + 1, "no digit after a leading 0 (numbers have no leading zeros)");
    }
    bool integer = true;
    const char* fraction_begin = p_;
    if (at('.')) {
        integer = false;
        fraction_begin = ++p_;
        while (p_ != end_ && is_digit(*p_)) {
            ++p_;
        }
        if (int_end == int_begin && p_ == fraction_begin) {
            fail("a digit");
        }
    }
    const char* const fraction_end = p_;
    long long exponent = 0;
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
        integer = false;
        ++p_;
        const bool negative_exponent = at('-');
        if (at('+') || at('-')) {
            ++p_;
        }
        const char* const exponent_begin = p_;
        for (; p_ != end_ && is_digit(*p_); ++p_) {
            exponent = std::min(exponent * 10 + (*p_ - '0'), 1'000'000'000LL);
        }
        if (p_ == exponent_begin) {
            fail("a digit of the exponent");
        }
        exponent = negative_exponent ? -exponent : exponent;
    }

    if (integer) {
        std::uint64_t magnitude = 0;
        bool overflow = false;
        for (const char* q = int_begin; q != int_end; ++q) {
            const auto digit = static_cast<std::uint64_t>(*q - '0');
            overflow = overflow || __builtin_mul_overflow(magnitude, std::uint64_t{10}, &magnitude) ||
                       __builtin_add_overflow(magnitude, digit, &magnitude);
        }
        push_integer(magnitude, overflow);
        return;
    }

    double value = 0;
    const auto result = std::from_chars(int_begin, p_, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // Beyond a double's range: the decimal exponent tells an overflow
        // (Infinity) from an underflow (0).
        long long magnitude = 0;
        if (int_end - int_begin > 1 || (int_end != int_begin && *int_begin != '0')) {
            magnitude = int_end - int_begin;
        } else {
            const char* q = fraction_begin;
            while (q != fraction_end && *q == '0') {
                ++q;
            }
            magnitude = -(q - fraction_begin);
        }
        value = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (result.ec != std::errc() || result.ptr != p_) {
        fail(start, "a number");
    }
    values_.emplace_back(negative ? -value : value);
}

bool Reader::read_value() {
    if (p_ == end_) {
        fail("a value");
    }
    if (locations_ != nullptr) {
        return read_located_value();
    }
    return read_plain_value();
}

bool Reader::read_located_value() {
    const auto node = static_cast<Locations::Index>(locations_->nodes_.size());
    const Locations::Position position = position_of(p_);
    // Lines and columns count bytes at most, and the text is below 4 GiB.
    locations_->nodes_.push_back(
        {static_cast<Locations::Index>(position.line), static_cast<Locations::Index>(position.column)});
    const bool complete = read_plain_value();
    if (complete) {
        located_.push_back(node);
    } else {
        frames_.back().node = node;
    }
    return complete;
}

bool Reader::read_plain_value() {
    switch (*p_) {
    case '{':
        open(true);
        return false;
    case '[':
        open(false);
        return false;
    case '"':
    case '\'':
        values_.emplace_back(read_quoted());
        return true;
    case 't':
        read_literal("true", Json(true));
        return true;
    case 'f':
        read_literal("false", Json(false));
        return true;
    case 'n':
        read_literal("null", Json(nullptr));
        return true;
    case '-':
    case '+':
    case '.':
    case 'I':
    case 'N':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
        read_number();
        return true;
    default:
        fail("a value");
    }
}

// A recording has a value for every 20 bytes or so: reserving one for every
// 16 lets the places of a long one grow without being copied. Reserving costs
// address space only; pages never written are never given memory. A denser
// text grows its places as it goes.
void Reader::reserve_locations() {
    const auto estimate = static_cast<std::size_t>(end_ - begin_) / 16 + 1;
    locations_->nodes_.reserve(estimate);
    locations_->members_.reserve(estimate);
}

Json Reader::run() {
    if (const auto bad = utf8::first_invalid(std::string_view(begin_, static_cast<std::size_t>(end_ - begin_)));
        bad != std::string_view::npos) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "expected UTF-8 text, found the byte 0x%02X",
                      static_cast<unsigned>(static_cast<unsigned char>(begin_[bad])));
        fail_at(begin_ + bad, buffer);
    }
    if (locations_ != nullptr) {
        reserve_locations();
    }

    skip_space();
    for (;;) {
        if (release_ != nullptr && p_ - released_ >= kReleaseStep) {
            release_behind();
        }
        if (stop_ && static_cast<std::size_t>(p_ - stop_checked_) >= stop_step) {
            stop_checked_ = p_;
            if (stop_()) {
                free_in_background(std::exchange(values_, {}));
                throw Stopped("Stopped while reading the script");
            }
        }
        if (!read_value()) {
            skip_space();
            if (at(frames_.back().object ? '}' : ']')) {
                ++p_;
                close();
            } else {
                if (frames_.back().object) {
                    read_key_and_colon();
                }
                continue;
            }
        }
        // After a value: a separator, the end of its container, or the end of the text.
        for (;;) {
            skip_space();
            if (frames_.empty()) {
                if (p_ != end_) {
                    fail("the end of the text after the value");
                }
                return std::move(values_.back());
            }
            const bool object = frames_.back().object;
            const char closing = object ? '}' : ']';
            if (at(',')) {
                ++p_;
                skip_space();
                if (at(closing)) {
                    ++p_;
                    close();
                    continue;
                }
                if (object) {
                    read_key_and_colon();
                }
                break;
            }
            if (at(closing)) {
                ++p_;
                close();
                continue;
            }
            fail(object ? "',' or '}' after the member" : "',' or ']' after the element");
        }
    }
}

// Everything before the value about to be read is read for good: nothing
// reads it again but the count of lines for an error message.
void Reader::release_behind() {
    count_position(released_, p_, end_, released_line_, released_column_);
    released_ = p_;
    (*release_)(p_);
}

// ---- Locations -----------------------------------------------------------------

Locations::Index Locations::key_id(const std::string& key) {
    const auto [it, added] = key_ids_.try_emplace(key, static_cast<Index>(keys_.size()));
    if (added) {
        keys_.push_back(key);
    }
    return it->second;
}

std::optional<Locations::Position> Locations::find(std::string_view path) const {
    if (nodes_.empty()) {
        return std::nullopt;
    }
    std::size_t node = 0;
    std::size_t i = 0;
    while (i < path.size()) {
        const Node& here = nodes_[node];
        const bool map = (here.member_count & map_bit) != 0;
        const std::size_t member_count = here.member_count & ~map_bit;
        std::optional<std::size_t> next;
        if (path[i] == '[') {
            const std::size_t close = path.find(']', i);
            std::size_t index = 0;
            if (close == std::string_view::npos ||
                std::from_chars(path.data() + i + 1, path.data() + close, index).ptr != path.data() + close) {
                break;
            }
            i = close + 1;
            if (!map && index < member_count) {
                next = members_[here.first_member + index].node;
            }
        } else {
            if (path[i] == '.') {
                ++i;
            }
            const std::size_t end = std::min(path.find_first_of(".[", i), path.size());
            const auto key = key_ids_.find(std::string(path.substr(i, end - i)));
            i = end;
            if (map && key != key_ids_.end()) {
                for (std::size_t m = 0; m < member_count; ++m) {
                    if (members_[here.first_member + m].key == key->second) {
                        next = members_[here.first_member + m].node;
                        break;
                    }
                }
            }
        }
        if (!next) {
            break;
        }
        node = *next;
    }
    return Position{nodes_[node].line, nodes_[node].column};
}

namespace {

// ---- Writer --------------------------------------------------------------------

void write_text(std::string& out, const std::string& text) {
    if (utf8::first_invalid(text) != std::string_view::npos) {
        throw Error("Cannot write a text that is not valid UTF-8 as JSON5: " +
                    Json(text).dump(-1, ' ', true, Json::error_handler_t::replace));
    }
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
                out += buffer;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// Two spaces per level, one member a line; empty lists and maps stay on one.
struct WriterStyle {
    std::string& out;

    void newline(std::size_t level) {
        out += '\n';
        out.append(2 * level, ' ');
    }
    void open(bool object, std::size_t depth) {
        if (depth >= max_depth) {
            throw Error("Cannot write lists and maps nested deeper than " + std::to_string(max_depth) +
                        " levels as JSON5");
        }
        out += object ? '{' : '[';
    }
    void close(bool object, bool empty, std::size_t depth) {
        if (!empty) {
            newline(depth);
        }
        out += object ? '}' : ']';
    }
    void element(bool first, std::size_t depth) {
        if (!first) {
            out += ',';
        }
        newline(depth);
    }
    void after_element() {}
    void key(const std::string& key) {
        write_text(out, key);
        out += ": ";
    }
    void text(const std::string& text) { write_text(out, text); }
    void literal(const char* literal) { out += literal; }
    void number(const Json& number) { out += number_notation(number); }
    void other(const Json&) { throw Error("Cannot write binary data as JSON5"); }
};

} // namespace

Json parse(std::string_view text, Locations* locations, const StopCheck& stop) {
    if (locations != nullptr) {
        *locations = Locations();
    }
    return Reader(text, locations, nullptr, stop).run();
}

Json parse(std::string_view text, const ReleaseText& release, const StopCheck& stop) {
    return Reader(text, nullptr, &release, stop).run();
}

std::string write(const Json& value) {
    std::string out;
    WriterStyle style{out};
    walk_value(value, 0, style);
    return out;
}

} // namespace reprisa::json5
