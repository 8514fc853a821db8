#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace reprisa::xkey {

// The keysym that types one Unicode character: Latin-1 keysyms stand for
// themselves, other characters use the Unicode keysym range. Control
// characters that have a key (new line, tab, backspace, escape, delete) give
// that key; the others give nothing.
std::optional<unsigned long> keysym_for_char(char32_t c);

} // namespace reprisa::xkey
