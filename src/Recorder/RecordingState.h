#pragma once

#include "input/ActionType.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace reprisa::recorder {

// The shared recording state lives for the whole process; every recorder
// callback runs the delay rule on it. latest_time is guarded by
// recorder_mutex, and mouse_interval_ms is written by the GUI thread. Nothing
// here needs Qt, so the test program under Wine records with it too.
extern std::mutex recorder_mutex;
extern std::int64_t latest_time; // guarded by recorder_mutex; -1 until the first accepted input
extern std::atomic<int> mouse_interval_ms;
extern const std::map<std::string, std::string> swapmousemap;

// Wall-clock milliseconds since the epoch, truncated.
std::int64_t current_ts();

using Clock = std::function<std::int64_t()>;

// The delay rule, as one step under recorder_mutex: the milliseconds since the
// last accepted input (0 for the first one), or nothing for a mouse move that
// came sooner than the interval; only a dropped move leaves latest_time as it
// was. A clock set back gives a negative delay.
std::optional<std::int64_t> delay_rule(ActionType action_type, const Clock& clock = current_ts);

// The same rule with -1 for a dropped move, as the portable recorder uses it.
std::int64_t apply_delay_rule(ActionType action_type, const Clock& clock = current_ts);

} // namespace reprisa::recorder
