#include "script/GbkText.h"

#include "Util/Error.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <climits>

namespace reprisa {
namespace {

// Windows' name for GBK.
constexpr UINT kGbk = 936;

int decoded_length(const char* bytes, std::size_t size) {
    return MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, bytes, static_cast<int>(size), nullptr, 0);
}

// The conversion only says that it failed; the first character that does not
// decode tells where and why.
[[noreturn]] void fail_at_first_bad_character(const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        const std::size_t width = byte >= 0x80 && IsDBCSLeadByteEx(kGbk, byte) ? 2 : 1;
        if (at + width > bytes.size()) {
            break;
        }
        if (decoded_length(bytes.data() + at, width) == 0) {
            throw Error("The script is neither UTF-8 nor GBK text (byte " + std::to_string(at + 1) +
                        " cannot be decoded)");
        }
        at += width;
    }
    throw Error("The script is neither UTF-8 nor GBK text (byte " + std::to_string(at + 1) +
                " starts an incomplete character)");
}

} // namespace

std::string gbk_to_utf8(const std::string& bytes) {
    if (bytes.empty()) {
        return {};
    }
    if (bytes.size() > INT_MAX / 2) {
        throw Error("The script is too long to convert from GBK");
    }
    const int wide_length = decoded_length(bytes.data(), bytes.size());
    if (wide_length == 0) {
        fail_at_first_bad_character(bytes);
    }
    std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
    MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), wide.data(),
                        wide_length);
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, out.data(), length, nullptr, nullptr);
    return out;
}

} // namespace reprisa
