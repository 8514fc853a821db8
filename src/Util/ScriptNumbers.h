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

// The largest screen side a fraction is checked against without a screen.
inline constexpr int kLargestScreenSide = 32768;

} // namespace reprisa
