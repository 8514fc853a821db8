#include "platform/macos/QuartzKeys.h"

#include "Util/Error.h"
#include "Util/Utf8.h"
#include "input/KeyVocabulary.h"

#include <string_view>
#include <utility>
#include <vector>

namespace reprisa::mac {

Event checked(CGEventRef event, const char* what) {
    if (event == nullptr) {
        throw Error(std::string("Cannot create a ") + what + " event");
    }
    return Event(event);
}

CGEventFlags modifier_flag(std::uint16_t code) {
    static const auto table = [] {
        const std::pair<std::string_view, CGEventFlags> names[] = {
            {"shift", kCGEventFlagMaskShift},   {"shift_r", kCGEventFlagMaskShift},
            {"ctrl", kCGEventFlagMaskControl},  {"ctrl_r", kCGEventFlagMaskControl},
            {"alt", kCGEventFlagMaskAlternate}, {"alt_r", kCGEventFlagMaskAlternate},
            {"cmd", kCGEventFlagMaskCommand},   {"cmd_r", kCGEventFlagMaskCommand},
        };
        std::vector<std::pair<std::uint16_t, CGEventFlags>> codes;
        for (const auto& [name, flag] : names) {
            codes.emplace_back(static_cast<std::uint16_t>(*keys::mac_key_for_name(name)), flag);
        }
        return codes;
    }();
    for (const auto& [key, flag] : table) {
        if (key == code) {
            return flag;
        }
    }
    return 0;
}

std::uint16_t ansi_key(char32_t c) {
    using namespace std::string_view_literals;
    // Indexed by virtual key; the two \0 stand for keys that type no character.
    static constexpr std::string_view kCharacters = "asdfhgzxcv\0bqweryt123465=97-80]ou[ip\0lj'k;\\,/nm."sv;
    if (c >= 'A' && c <= 'Z') {
        c = c - 'A' + 'a';
    }
    if (c == ' ') {
        return 0x31;
    }
    if (c == '`') {
        return 0x32;
    }
    if (c != 0 && c < 0x80) {
        const std::size_t at = kCharacters.find(static_cast<char>(c));
        if (at != std::string_view::npos) {
            return static_cast<std::uint16_t>(at);
        }
    }
    return 0;
}

std::u16string to_utf16(const std::string& utf8) {
    std::u16string out;
    for (char32_t c : utf8::decode(utf8)) {
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::string from_utf16(const std::u16string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            utf8::append(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            utf8::append(out, 0xFFFD);
        } else {
            utf8::append(out, unit);
        }
    }
    return out;
}

} // namespace reprisa::mac
