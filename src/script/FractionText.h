#pragma once

#include <optional>
#include <string>

namespace reprisa {

// Reads a fraction text: a match of "([0-1].[0-9]+)%" at its start; nullopt when it does not match.
std::optional<double> parse_fraction_text(const std::string& text);

// The pixel that a fraction of a screen side stands for, truncated toward zero.
// Every backend places fractions on this pixel, so a recording replays on the
// same pixel whichever system plays it.
double fraction_to_pixel(double fraction, int screen_side);

} // namespace reprisa
