#pragma once

#include "Util/Json.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace reprisa::json5 {

// A syntax error, with the 1-based line and column where reading stopped.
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

// Writes a value as JSON5 that parse() reads back to the same value and number
// kinds: 2 spaces per level, non-ASCII characters as themselves, UTF-8.
std::string write(const Json& value);

} // namespace reprisa::json5
