#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace reprisa {

// The value model of scripts, manifests and recordings: keys keep the order in
// which they were written, and integers stay apart from non-integers.
using Json = nlohmann::ordered_json;

// How a runner reads a judge's result and a key's value: none, false, 0, ""
// and empty lists or maps are false.
bool counts_as_true(const std::optional<Json>& result);

// Whether a value is this text. Comparing with == would first make a value of
// the text, an allocation on a path taken once per played event.
inline bool is_text(const Json& value, std::string_view text) {
    return value.is_string() && value.get_ref<const std::string&>() == text;
}

} // namespace reprisa
