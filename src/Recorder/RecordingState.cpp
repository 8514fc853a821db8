#include "Recorder/RecordingState.h"

#include <chrono>

namespace reprisa::recorder {

std::mutex recorder_mutex;
std::int64_t latest_time = -1;
std::atomic<int> mouse_interval_ms{200};

// Each press and release of the left button for the right's, and back.
const std::map<std::string, std::string> swapmousemap = [] {
    std::map<std::string, std::string> swapped;
    for (const ActionType type : kActionTypes) {
        const ActionInfo info = action_info(type);
        const ActionButton other = info.button == ActionButton::left    ? ActionButton::right
                                   : info.button == ActionButton::right ? ActionButton::left
                                                                        : ActionButton::none;
        if (const auto counterpart = button_action(other, info.press == ActionPress::down)) {
            swapped.emplace(info.name, action_type_name(*counterpart));
        }
    }
    return swapped;
}();

std::int64_t current_ts() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
}

std::optional<std::int64_t> delay_rule(ActionType action_type, const Clock& clock) {
    std::lock_guard lock(recorder_mutex);
    std::int64_t delay = clock() - latest_time;
    const int configured = mouse_interval_ms.load(std::memory_order_relaxed);
    // An interval of 0 would accept every move; it means "almost never" instead.
    const std::int64_t interval = configured == 0 ? 999999 : configured;
    if (action_type == ActionType::mouse_move && delay < interval) {
        return std::nullopt;
    }
    if (latest_time < 0) {
        delay = 0;
    }
    latest_time = clock();
    return delay;
}

std::int64_t apply_delay_rule(ActionType action_type, const Clock& clock) {
    return delay_rule(action_type, clock).value_or(-1);
}

} // namespace reprisa::recorder
