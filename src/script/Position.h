#pragma once

#include <optional>
#include <string>

namespace reprisa {

// Reads a fraction text: a match of "([0-1].[0-9]+)%" at its start; nullopt when it does not match.
std::optional<double> parse_fraction_text(const std::string& text);

} // namespace reprisa
