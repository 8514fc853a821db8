#pragma once

#include "Util/Json.h"

#include <string>

namespace reprisa {

// Renders a value for log lines and window texts: lists in square brackets,
// maps in braces, texts in single quotes, numbers in their shortest form that
// reads back to the same value.
std::string to_notation(const Json& value);

// The number alone, as to_notation shows it (100, 100.0, 0.00013020833333333333).
std::string number_notation(const Json& number);

} // namespace reprisa
