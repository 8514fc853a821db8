#pragma once

#include "Util/Json.h"

#include <functional>
#include <string>

namespace reprisa {

// Renders a value for log lines and window texts: lists in square brackets,
// maps in braces, elements separated by a comma and a blank, texts in single
// quotes, numbers in their shortest form that reads back to the same value:
//   [960, 540]   ['0.5%', '0.25%']   {'delay': 100, 'action': 'hello'}
// Every such text is itself JSON5 that reads back to the same value, so a value
// copied from the log can be pasted into a script. That is why true, false and
// null show as JSON5 writes them, a quote or backslash inside a text is escaped
// (\' and \\), control characters are escaped (\n, \t, \x01), and NaN and the
// infinities show as NaN, Infinity and -Infinity. Characters outside ASCII show
// as themselves.
std::string to_notation(const Json& value);

// The same text appended to `out`, with `spill` called after every element of
// a list or map, so that a caller may take the text away in pieces.
void write_notation(const Json& value, std::string& out, const std::function<void()>& spill);

// A value as it stands inside a sentence: a text as itself, anything else in notation.
std::string plain_text(const Json& value);

// The same text appended to `out`.
void append_plain_text(std::string& out, const Json& value);

// The number alone, as to_notation shows it: integers without a decimal point
// (100), non-integers always with one (100.0, 0.5), positionally from 1e-6 up to
// 1e16 (0.00013020833333333333) so that a recorded fraction stays playable as a
// fraction text, in exponent form outside that range (1e-07, 1e+16). Throws
// reprisa::Error when the value is no number.
std::string number_notation(const Json& number);

} // namespace reprisa
