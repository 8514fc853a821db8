#pragma once

#include "Util/Json.h"

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace reprisa::json5 {

// What the reader does where JSON5 leaves room or where input is hostile:
// - A key that occurs twice in one map: the last value wins, at the position of
//   the first occurrence (as JavaScript reads it).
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
// parse() and write() keep no state between calls: any thread may call them.
inline constexpr std::size_t max_depth = 512;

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

// Reads one JSON5 document from UTF-8 text. Throws SyntaxError.
Json parse(std::string_view text);

// The same for a text that the caller hands back as it is read: `release` is
// called now and then with a position in the text before which the reader
// reads nothing again, so that a long text and its document are not held
// whole at once.
using ReleaseText = std::function<void(const char* before)>;
Json parse(std::string_view text, const ReleaseText& release);

// Writes a value as JSON5 that parse() reads back to the same value and number
// kinds: 2 spaces per level, non-ASCII characters as themselves, UTF-8. Keys are
// always double-quoted; empty lists and maps are [] and {}; no newline at the
// end. Numbers look as number_notation() shows them. Throws reprisa::Error for
// what parse() could not read back: texts that are not UTF-8, nesting deeper
// than max_depth, binary values.
std::string write(const Json& value);

} // namespace reprisa::json5
