#pragma once

#include <nlohmann/json.hpp>

namespace reprisa {

// The value model of scripts, manifests and recordings: keys keep the order in
// which they were written, and integers stay apart from non-integers.
using Json = nlohmann::ordered_json;

} // namespace reprisa
