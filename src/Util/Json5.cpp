#include "Util/Json5.h"

namespace reprisa::json5 {

SyntaxError::SyntaxError(const std::string& message, std::size_t line, std::size_t column)
    : std::runtime_error(message), line_(line), column_(column) {}

// Placeholder until the reader lands: plain JSON.
Json parse(std::string_view text) { return Json::parse(text); }
std::string write(const Json& value) { return value.dump(2); }

} // namespace reprisa::json5
