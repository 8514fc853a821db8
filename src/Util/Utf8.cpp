#include "Util/Utf8.h"

#include <cstdint>
#include <cstring>

namespace reprisa::utf8 {
namespace {

struct Prefix {
    std::size_t length; // bytes that may belong to one sequence
    bool complete;      // they make one whole sequence
};

// The longest start of text that is, or could still become, one valid sequence.
Prefix valid_prefix(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char lead = p[0];
    if (lead < 0x80) {
        return {1, true};
    }
    std::size_t needed = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
    } else {
        return {1, false};
    }
    std::size_t i = 1;
    for (; i <= needed && i < text.size(); ++i) {
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (i == 1) {
            // No overlong forms, no surrogates, nothing above U+10FFFF.
            low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : low;
            high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : high;
        }
        if (p[i] < low || p[i] > high) {
            break;
        }
    }
    return {i, i == needed + 1};
}

} // namespace

std::size_t sequence_length(std::string_view text) {
    const Prefix prefix = valid_prefix(text);
    return prefix.complete ? prefix.length : 0;
}

std::size_t first_invalid(std::string_view text) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin;
    while (p != end) {
        // Most input is ASCII: skip it eight bytes at a time.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080ULL) != 0) {
                break;
            }
            p += 8;
        }
        if (p == end) {
            break;
        }
        const std::size_t length = sequence_length(std::string_view(p, static_cast<std::size_t>(end - p)));
        if (length == 0) {
            return static_cast<std::size_t>(p - begin);
        }
        p += length;
    }
    return std::string_view::npos;
}

char32_t decode_valid(const char* p, std::size_t* length) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    if (u[0] < 0x80) {
        *length = 1;
        return u[0];
    }
    if (u[0] < 0xE0) {
        *length = 2;
        return (char32_t(u[0] & 0x1F) << 6) | (u[1] & 0x3F);
    }
    if (u[0] < 0xF0) {
        *length = 3;
        return (char32_t(u[0] & 0x0F) << 12) | (char32_t(u[1] & 0x3F) << 6) | (u[2] & 0x3F);
    }
    *length = 4;
    return (char32_t(u[0] & 0x07) << 18) | (char32_t(u[1] & 0x3F) << 12) | (char32_t(u[2] & 0x3F) << 6) | (u[3] & 0x3F);
}

std::u32string decode(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const Prefix prefix = valid_prefix(text.substr(i));
        if (prefix.complete) {
            std::size_t length = 0;
            out.push_back(decode_valid(text.data() + i, &length));
            i += length;
            continue;
        }
        // One replacement for what the lead byte announces, as far as
        // continuation bytes follow.
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t announced = (lead & 0xE0) == 0xC0   ? 1
                                      : (lead & 0xF0) == 0xE0 ? 2
                                      : (lead & 0xF8) == 0xF0 ? 3
                                                              : 0;
        std::size_t j = i + 1;
        while (j < text.size() && j <= i + announced && (static_cast<unsigned char>(text[j]) & 0xC0) == 0x80) {
            ++j;
        }
        out.push_back(U'\uFFFD');
        i = j;
    }
    return out;
}

std::string make_valid(std::string_view text, bool cut) {
    if (cut && !text.empty()) {
        // The last lead byte, at most three bytes back: what follows it is the
        // start of a character the cut went through, when it could still
        // become one but is not one yet.
        for (std::size_t back = 1; back <= 4 && back <= text.size(); ++back) {
            const auto byte = static_cast<unsigned char>(text[text.size() - back]);
            if ((byte & 0xC0) == 0x80) {
                continue;
            }
            const std::string_view tail = text.substr(text.size() - back);
            const Prefix prefix = valid_prefix(tail);
            if (byte >= 0xC2 && byte <= 0xF4 && !prefix.complete && prefix.length == tail.size()) {
                text.remove_suffix(back);
            }
            break;
        }
    }
    if (first_invalid(text) == std::string_view::npos) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size() + 16);
    for (const char32_t code_point : decode(text)) {
        append(out, code_point);
    }
    return out;
}

void append(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

} // namespace reprisa::utf8
