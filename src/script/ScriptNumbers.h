#pragma once

#include "Util/Json.h"

#include <optional>
#include <string>

namespace reprisa {

// Delays are whole milliseconds after truncation, from 0 up to 2^31 - 1;
// anything else (NaN, an infinity, a negative or enormous number) has no
// meaning as a wait. Gives what is wrong with `delay`, or nothing.
std::optional<std::string> delay_problem(const Json& delay);

// Whether a number of pixels, after truncation, fits a signed 32-bit
// position: NaN, the infinities and 2^63 do not.
bool pixel_in_range(double pixels);

// Whether a mouse position's two coordinates are the [-1, -1] that plays
// where the cursor is: both equal -1 as numbers, and neither is an integer
// beyond 64-bit signed (2^64 - 1 only wraps to -1, and is a pixel far off any
// screen, which playback and the checker both refuse).
bool is_cursor_place(const Json& x, const Json& y);

// The largest screen side a fraction is checked against without a screen.
inline constexpr int kLargestScreenSide = 32768;

} // namespace reprisa
