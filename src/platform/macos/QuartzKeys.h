#pragma once

#include "platform/macos/Quartz.h"

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

// Keys and texts as Quartz events carry them, shared by the synthesiser and
// the listener.
namespace reprisa::mac {

struct EventRelease {
    void operator()(CGEventRef event) const { CFRelease(event); }
};
using Event = std::unique_ptr<std::remove_pointer_t<CGEventRef>, EventRelease>;

// Owns a new event; throws reprisa::Error when Quartz made none.
Event checked(CGEventRef event, const char* what);

// The flag that a held Shift, Control, Option or Command key (left or right)
// sets in events; 0 for every other key, Caps Lock included (a lock, not a
// held key).
CGEventFlags modifier_flag(std::uint16_t code);

// The virtual key of a character on the ANSI (US) layout; 0 (the key of "a")
// for characters that have none there.
std::uint16_t ansi_key(char32_t c);

std::u16string to_utf16(const std::string& utf8);
// Unpaired surrogates become U+FFFD.
std::string from_utf16(const std::u16string& text);

} // namespace reprisa::mac
