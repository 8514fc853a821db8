#include "script/ScriptNumbers.h"

#include "Util/Notation.h"

#include <cmath>

namespace reprisa {

std::optional<std::string> delay_problem(const Json& delay) {
    if (!delay.is_number()) {
        return "An event's delay must be a number, not " + to_notation(delay);
    }
    const double value = std::trunc(delay.get<double>());
    if (!std::isfinite(value) || value < 0 || value >= 2147483648.0) {
        return "An event's delay must be a finite number of milliseconds from 0 to 2147483647, not " +
               to_notation(delay);
    }
    return std::nullopt;
}

bool is_cursor_place(const Json& x, const Json& y) {
    return x == -1 && y == -1 && !x.is_number_unsigned() && !y.is_number_unsigned();
}

bool pixel_in_range(double pixels) {
    const double whole = std::trunc(pixels);
    return std::isfinite(whole) && whole >= -2147483648.0 && whole <= 2147483647.0;
}

} // namespace reprisa
