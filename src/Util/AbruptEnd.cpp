#include "Util/AbruptEnd.h"

#include <mutex>

namespace reprisa {
namespace {

std::mutex keep_mutex;
std::function<void()> keep_handler; // guarded by keep_mutex

} // namespace

void on_abrupt_end(std::function<void()> keep) {
    std::lock_guard lock(keep_mutex);
    keep_handler = std::move(keep);
}

void before_abrupt_end() {
    std::function<void()> keep;
    {
        // Taken out, so that it runs once and without the lock: it may wait
        // for another thread that sets a new handler or ends the process.
        std::lock_guard lock(keep_mutex);
        keep.swap(keep_handler);
    }
    if (keep) {
        keep();
    }
}

} // namespace reprisa
