#pragma once

#include <nlohmann/json.hpp>

#include <optional>

namespace reprisa {

// The value model of scripts, manifests and recordings: keys keep the order in
// which they were written, and integers stay apart from non-integers.
using Json = nlohmann::ordered_json;

// How a runner reads a judge's result and a key's value: none, false, 0, ""
// and empty lists or maps are false.
bool counts_as_true(const std::optional<Json>& result);

} // namespace reprisa
