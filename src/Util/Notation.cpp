#include "Util/Notation.h"

#include "Util/Error.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace reprisa {
namespace {

std::string fraction_notation(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "Infinity" : "-Infinity";
    }
    char buffer[64];
    const double magnitude = std::fabs(value);
    const bool positional = magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e16);
    // Without a precision, to_chars gives the shortest digits that read back exactly.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      positional ? std::chars_format::fixed : std::chars_format::scientific);
    std::string text(buffer, result.ptr);
    if (positional && text.find('.') == std::string::npos) {
        text += ".0";
    }
    return text;
}

void append_text(std::string& out, const std::string& text) {
    out += '\'';
    for (const char c : text) {
        switch (c) {
        case '\'':
            out += "\\'";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned>(c));
                out += buffer;
            } else {
                out += c;
            }
        }
    }
    out += '\'';
}

void append_value(std::string& out, const Json& value) {
    switch (value.type()) {
    case Json::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
            out += first ? "" : ", ";
            first = false;
            append_text(out, key);
            out += ": ";
            append_value(out, member);
        }
        out += '}';
        return;
    }
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& element : value.get_ref<const Json::array_t&>()) {
            out += first ? "" : ", ";
            first = false;
            append_value(out, element);
        }
        out += ']';
        return;
    }
    case Json::value_t::string:
        append_text(out, value.get_ref<const std::string&>());
        return;
    case Json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        return;
    case Json::value_t::null:
        out += "null";
        return;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        out += number_notation(value);
        return;
    case Json::value_t::binary:
    case Json::value_t::discarded:
        // Never read from a script; shown as the library shows it.
        out += value.dump();
        return;
    }
}

} // namespace

std::string to_notation(const Json& value) {
    std::string out;
    append_value(out, value);
    return out;
}

std::string number_notation(const Json& number) {
    switch (number.type()) {
    case Json::value_t::number_integer:
        return std::to_string(number.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return std::to_string(number.get<std::uint64_t>());
    case Json::value_t::number_float:
        return fraction_notation(number.get<double>());
    default:
        throw Error("Expected a number, got " + to_notation(number));
    }
}

std::string plain_text(const Json& value) {
    return value.is_string() ? value.get<std::string>() : to_notation(value);
}

} // namespace reprisa
