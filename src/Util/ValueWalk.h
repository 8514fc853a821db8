#pragma once

#include "Util/Json.h"

#include <cstddef>
#include <string>

namespace reprisa {

// The one walk over a value that the writers of text share (the JSON5 writer,
// the notation): it settles the order of members and where separators go; the
// style settles how each piece looks. A style has
//   open(bool object, std::size_t depth)        close(bool object, bool empty, std::size_t depth)
//   element(bool first, std::size_t depth)      after_element()
//   key(const std::string&)                     text(const std::string&)
//   literal(const char*)                        number(const Json&)
//   other(const Json&)   binary and discarded values
template <class Style> void walk_value(const Json& value, std::size_t depth, Style& style) {
    switch (value.type()) {
    case Json::value_t::object:
    case Json::value_t::array: {
        const bool object = value.is_object();
        style.open(object, depth);
        bool first = true;
        if (object) {
            for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
                style.element(first, depth + 1);
                first = false;
                style.key(key);
                walk_value(member, depth + 1, style);
                style.after_element();
            }
        } else {
            for (const auto& element : value.get_ref<const Json::array_t&>()) {
                style.element(first, depth + 1);
                first = false;
                walk_value(element, depth + 1, style);
                style.after_element();
            }
        }
        style.close(object, first, depth);
        return;
    }
    case Json::value_t::string:
        style.text(value.get_ref<const std::string&>());
        return;
    case Json::value_t::boolean:
        style.literal(value.get<bool>() ? "true" : "false");
        return;
    case Json::value_t::null:
        style.literal("null");
        return;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        style.number(value);
        return;
    case Json::value_t::binary:
    case Json::value_t::discarded:
        style.other(value);
        return;
    }
}

} // namespace reprisa
