#include "Util/Notation.h"

#include "Util/Error.h"
#include "Util/ValueWalk.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace reprisa {
namespace {

// Writes into `out` and gives the end; 32 characters hold every form.
char* fraction_notation(double value, char* out) {
    if (std::isnan(value)) {
        return std::copy_n("NaN", 3, out);
    }
    if (std::isinf(value)) {
        return value > 0 ? std::copy_n("Infinity", 8, out) : std::copy_n("-Infinity", 9, out);
    }
    const double magnitude = std::fabs(value);
    const bool positional = magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e16);
    // Without a precision, to_chars gives the shortest digits that read back exactly.
    char* end =
        std::to_chars(out, out + 32, value, positional ? std::chars_format::fixed : std::chars_format::scientific).ptr;
    if (positional && std::find(out, end, '.') == end) {
        end = std::copy_n(".0", 2, end);
    }
    return end;
}

// Empty for characters that stand as themselves.
std::string_view escape_of(unsigned char c, char (&hex)[5]) {
    switch (c) {
    case '\'':
        return "\\'";
    case '\\':
        return "\\\\";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    default:
        if (c < 0x20 || c == 0x7F) {
            static constexpr char digits[] = "0123456789abcdef";
            hex[0] = '\\';
            hex[1] = 'x';
            hex[2] = digits[c >> 4];
            hex[3] = digits[c & 0xF];
            return std::string_view(hex, 4);
        }
        return {};
    }
}

void append_text(std::string& out, std::string_view text) {
    out += '\'';
    // Runs of plain characters go in whole.
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '\'' && c != '\\' && c != 0x7F) {
            continue;
        }
        char hex[5];
        const std::string_view escape = escape_of(c, hex);
        if (!escape.empty()) {
            out.append(text.data() + plain, i - plain);
            out += escape;
            plain = i + 1;
        }
    }
    out.append(text.data() + plain, text.size() - plain);
    out += '\'';
}

void append_number(std::string& out, const Json& value) {
    char buffer[32];
    char* end = buffer;
    switch (value.type()) {
    case Json::value_t::number_integer:
        end = std::to_chars(buffer, buffer + sizeof buffer, value.get<std::int64_t>()).ptr;
        break;
    case Json::value_t::number_unsigned:
        end = std::to_chars(buffer, buffer + sizeof buffer, value.get<std::uint64_t>()).ptr;
        break;
    default:
        end = fraction_notation(value.get<double>(), buffer);
        break;
    }
    out.append(buffer, end);
}

// One line; `spill`, when given, is offered the text after every element of a list or map.
struct NotationStyle {
    std::string& out;
    const std::function<void()>* spill;

    void open(bool object, std::size_t) { out += object ? '{' : '['; }
    void close(bool object, bool, std::size_t) { out += object ? '}' : ']'; }
    void element(bool first, std::size_t) {
        if (!first) {
            out += ", ";
        }
    }
    void after_element() {
        if (spill != nullptr) {
            (*spill)();
        }
    }
    void key(const std::string& key) {
        append_text(out, key);
        out += ": ";
    }
    void text(const std::string& text) { append_text(out, text); }
    void literal(const char* literal) { out += literal; }
    void number(const Json& number) { append_number(out, number); }
    // Never read from a script; shown as the library shows it.
    void other(const Json& value) { out += value.dump(); }
};

void append_value(std::string& out, const Json& value, const std::function<void()>* spill) {
    NotationStyle style{out, spill};
    walk_value(value, 0, style);
}

} // namespace

std::string to_notation(const Json& value) {
    std::string out;
    append_value(out, value, nullptr);
    return out;
}

void write_notation(const Json& value, std::string& out, const std::function<void()>& spill) {
    append_value(out, value, &spill);
}

std::string number_notation(const Json& number) {
    if (!number.is_number()) {
        throw Error("Expected a number, got " + to_notation(number));
    }
    std::string out;
    append_number(out, number);
    return out;
}

std::string plain_text(const Json& value) {
    std::string out;
    append_plain_text(out, value);
    return out;
}

void append_plain_text(std::string& out, const Json& value) {
    if (value.is_string()) {
        out += value.get_ref<const std::string&>();
    } else {
        append_value(out, value, nullptr);
    }
}

} // namespace reprisa
