#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace reprisa::xkey {

// The X keysym (an unsigned long, as in Xlib) for a special-key name of the
// recorder's vocabulary, its renamed forms and the left-key aliases. Names are
// matched as written, then in lower case. Single characters are not names here.
std::optional<unsigned long> keysym_for_name(std::string_view name);

// The keysym that types one Unicode character: Latin-1 keysyms stand for
// themselves, other characters use the Unicode keysym range. Control
// characters that have a key (new line, tab, backspace, escape, delete) give
// that key; the others give nothing.
std::optional<unsigned long> keysym_for_char(char32_t c);

} // namespace reprisa::xkey
