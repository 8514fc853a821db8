#include "script/Position.h"

#include <charconv>

namespace reprisa {

std::optional<double> parse_fraction_text(const std::string& text) {
    // "([0-1].[0-9]+)%" at the start: a 0 or 1, any one character, digits, "%".
    if (text.size() < 4 || (text[0] != '0' && text[0] != '1')) {
        return std::nullopt;
    }
    // "Any one character" may be a multi-byte UTF-8 sequence.
    std::size_t digits_start = 2;
    const auto lead = static_cast<unsigned char>(text[1]);
    if (lead == '\n') {
        return std::nullopt;
    }
    if (lead >= 0xC0) {
        digits_start = 1 + (lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2);
    }
    std::size_t end = digits_start;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
        ++end;
    }
    if (end == digits_start || end >= text.size() || text[end] != '%') {
        return std::nullopt;
    }
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + end, value);
    if (result.ec != std::errc() || result.ptr != text.data() + end) {
        return std::nullopt;
    }
    return value;
}

} // namespace reprisa
