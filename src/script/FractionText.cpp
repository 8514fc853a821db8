#include "script/FractionText.h"

#include "Util/Utf8.h"

#include <charconv>
#include <cmath>

namespace reprisa {

std::optional<double> parse_fraction_text(const std::string& text) {
    // "([0-1].[0-9]+)%" at the start: a 0 or 1, any one character, digits, "%".
    if (text.size() < 4 || (text[0] != '0' && text[0] != '1')) {
        return std::nullopt;
    }
    // "Any one character" may be a multi-byte UTF-8 sequence.
    if (text[1] == '\n') {
        return std::nullopt;
    }
    const std::size_t character = utf8::sequence_length(std::string_view(text).substr(1));
    const std::size_t digits_start = 1 + (character == 0 ? 1 : character);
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

double fraction_to_pixel(double fraction, int screen_side) {
    // A recorded pixel divided by the side and multiplied back can land a hair
    // below the whole number (123 / 1920 * 1920 = 122.99999999999999); the
    // tolerance keeps it on its pixel without moving any genuine fraction.
    return std::trunc(fraction * screen_side + 1e-7);
}

} // namespace reprisa
