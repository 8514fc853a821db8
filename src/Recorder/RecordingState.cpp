#include "Recorder/RecordingState.h"

#include <chrono>

namespace reprisa::recorder {

std::mutex recorder_mutex;
std::int64_t latest_time = -1;
std::atomic<int> mouse_interval_ms{200};

const std::map<std::string, std::string> swapmousemap = {
    {"mouse left down", "mouse right down"},
    {"mouse left up", "mouse right up"},
    {"mouse right down", "mouse left down"},
    {"mouse right up", "mouse left up"},
};

std::int64_t current_ts() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
}

std::optional<std::int64_t> delay_rule(std::string_view action_type, const Clock& clock) {
    std::lock_guard lock(recorder_mutex);
    std::int64_t delay = clock() - latest_time;
    const int configured = mouse_interval_ms.load(std::memory_order_relaxed);
    // An interval of 0 would accept every move; it means "almost never" instead.
    const std::int64_t interval = configured == 0 ? 999999 : configured;
    if (action_type == "mouse move" && delay < interval) {
        return std::nullopt;
    }
    if (latest_time < 0) {
        delay = 0;
    }
    latest_time = clock();
    return delay;
}

std::int64_t apply_delay_rule(const std::string& action_type, const Clock& clock) {
    return delay_rule(action_type, clock).value_or(-1);
}

} // namespace reprisa::recorder
