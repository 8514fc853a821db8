#pragma once

#include "Util/Json.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace reprisa {

// The types of script objects. The parser links them, the checks look at them
// and the runners play them, each through a switch without a default, which
// the build makes an error (-Werror=switch): a type added here does not build
// until every one of them handles it.
enum class ObjectType { event, sequence, if_, goto_, subroutine, custom };

// The type's "type" text in a script.
constexpr std::string_view object_type_name(ObjectType type) {
    switch (type) {
    case ObjectType::event:
        return "event";
    case ObjectType::sequence:
        return "sequence";
    case ObjectType::if_:
        return "if";
    case ObjectType::goto_:
        return "goto";
    case ObjectType::subroutine:
        return "subroutine";
    case ObjectType::custom:
        return "custom";
    }
    return {};
}

// Every type, in the order of the enumeration: the values from 0 that have a name.
inline constexpr auto kObjectTypes = [] {
    constexpr std::size_t count = [] {
        std::size_t n = 0;
        while (!object_type_name(static_cast<ObjectType>(n)).empty()) {
            ++n;
        }
        return n;
    }();
    std::array<ObjectType, count> types{};
    for (std::size_t i = 0; i < count; ++i) {
        types[i] = static_cast<ObjectType>(i);
    }
    return types;
}();

// The type a "type" value names; none for a value that is no type's text.
// On the runners' path once per object, events first.
inline std::optional<ObjectType> object_type_of(const Json& type) {
    if (!type.is_string()) {
        return std::nullopt;
    }
    const std::string& text = type.get_ref<const std::string&>();
    for (const ObjectType candidate : kObjectTypes) {
        if (text == object_type_name(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

// The names for a message, as "'event', 'sequence', … or 'custom'".
std::string object_type_list();

} // namespace reprisa
