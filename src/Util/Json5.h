#pragma once

#include "Util/Json.h"
#include "Util/StopCheck.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace reprisa::json5 {

// What the reader does where JSON5 leaves room or where input is hostile:
// - A key that occurs twice in one map: the last value wins, at the position of
//   the first occurrence (as JavaScript reads it). Locations lists each repeat.
// - Integers (no decimal point, no exponent, decimal or hexadecimal) from -2^63
//   to 2^64-1; those above 2^63-1 become unsigned. Beyond that the reader stops
//   with a SyntaxError instead of rounding the value silently.
// - Numbers with a decimal point or an exponent are non-integers even when whole;
//   those too large for a double read as Infinity, those too small as 0.
// - Lists and maps nest at most max_depth levels; deeper input is a SyntaxError.
//   The reader does not recurse, so no input can exhaust the stack.
// - The text must be valid UTF-8 (a caller can then retry it in another
//   encoding). A \u escape of a lone surrogate half is a SyntaxError, since
//   UTF-8 cannot hold it.
// - Positions: lines end at LF, CR or CRLF; columns count characters; both from 1.
// - A stop check, when given, is asked every stop_step bytes; true ends the
//   reading with reprisa::Stopped.
// parse() and write() keep no state between calls: any thread may call them.
inline constexpr std::size_t max_depth = 512;
inline constexpr std::size_t stop_step = std::size_t{1} << 20;

// A syntax error, with the 1-based line and column where reading stopped. The
// message names both and what was expected there.
class SyntaxError : public std::runtime_error {
public:
    SyntaxError(const std::string& message, std::size_t line, std::size_t column);
    std::size_t line() const { return line_; }
    std::size_t column() const { return column_; }

private:
    std::size_t line_;
    std::size_t column_;
};

class Reader;

// Where each value of a document begins in its text, so that a message about a
// value deep in the document can point at it. Filled by parse() on request
// only: reading for playback does without it.
class Locations {
public:
    struct Position {
        std::size_t line = 0; // 1-based, counted as SyntaxError counts them
        std::size_t column = 0;
    };

    // Where the value at `path` begins: map keys after a dot (the first without
    // one), list indices in brackets ("scripts[2].do[0]", "[3]"); "" is the
    // whole document. A path that goes on past what the document holds gives
    // the innermost value it reached; nothing when no document was read.
    std::optional<Position> find(std::string_view path) const;

    // A key that stood again in a map read earlier: `map` is the map's path as
    // find() takes it, `position` where the value that won begins.
    struct RepeatedKey {
        std::string map;
        std::string key;
        Position position;
    };
    const std::vector<RepeatedKey>& repeated_keys() const { return repeated_keys_; }

private:
    friend class Reader;
    // A long recording has a dozen values an event, so the places are kept in
    // 32 bits: a text of 4 GiB or more is read without them.
    using Index = std::uint32_t;
    static constexpr Index no_key = static_cast<Index>(-1);
    static constexpr Index map_bit = Index{1} << 31; // in member_count
    struct Node {
        Index line = 0;
        Index column = 0;
        Index first_member = 0; // members of a list or map, contiguous in members_
        Index member_count = 0; // with map_bit for a map
    };
    struct Member {
        Index node;
        Index key; // index in keys_; no_key in a list
    };

    Index key_id(const std::string& key);

    std::vector<Node> nodes_; // the document is the first
    std::vector<Member> members_;
    // Keys repeat from object to object, so each is kept once.
    std::vector<std::string> keys_;
    std::unordered_map<std::string, Index> key_ids_;
    std::vector<RepeatedKey> repeated_keys_;
};

// Reads one JSON5 document from UTF-8 text. Throws SyntaxError, and Stopped
// when `stop` says so. With `locations`, also records where each value begins
// (replacing what it held; left empty for a text of 4 GiB or more).
Json parse(std::string_view text, Locations* locations = nullptr, const StopCheck& stop = {});

// The same for a text that the caller hands back as it is read: `release` is
// called now and then with a position in the text before which the reader
// reads nothing again, so that a long text and its document are not held
// whole at once.
using ReleaseText = std::function<void(const char* before)>;
Json parse(std::string_view text, const ReleaseText& release, const StopCheck& stop = {});

// Writes a value as JSON5 that parse() reads back to the same value and number
// kinds: 2 spaces per level, non-ASCII characters as themselves, UTF-8. Keys are
// always double-quoted; empty lists and maps are [] and {}; no newline at the
// end. Numbers look as number_notation() shows them. Throws reprisa::Error for
// what parse() could not read back: texts that are not UTF-8, nesting deeper
// than max_depth, binary values.
std::string write(const Json& value);

} // namespace reprisa::json5
