#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace reprisa::utf8 {

// Length of the valid UTF-8 sequence that starts text, or 0 when it does not
// start with one (overlong forms, surrogates and code points above U+10FFFF
// included). text must not be empty.
std::size_t sequence_length(std::string_view text);

// Offset of the first byte that does not belong to valid UTF-8, or npos.
std::size_t first_invalid(std::string_view text);

// Decodes the sequence at p, known to be valid UTF-8; *length receives its bytes.
char32_t decode_valid(const char* p, std::size_t* length);

// Decodes any bytes: an ill-formed sequence (a lead byte and the continuation
// bytes it announces) becomes one U+FFFD.
std::u32string decode(std::string_view text);

// Any bytes as valid UTF-8: each ill-formed sequence becomes one U+FFFD, as
// decode() reads it. `cut`: the bytes were cut off at their end (a length
// cap), so a character left incomplete there is dropped whole instead, and
// the text ends between whole characters.
std::string make_valid(std::string_view text, bool cut = false);

// Appends the encoding of a code point (U+10FFFF at most).
void append(std::string& out, char32_t code_point);

} // namespace reprisa::utf8
