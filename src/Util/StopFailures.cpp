#include "Util/StopSignals.h"

#include <mutex>

// The failure half of the stop watch is the same on every system.
namespace reprisa {
namespace {

std::mutex failure_mutex;
std::function<void()> failure_handler; // guarded by failure_mutex

} // namespace

void watch_stop_failures(std::function<void()> on_failure) {
    std::lock_guard lock(failure_mutex);
    failure_handler = std::move(on_failure);
}

void stop_on_failure() {
    std::lock_guard lock(failure_mutex);
    if (failure_handler) {
        failure_handler();
    }
}

} // namespace reprisa
