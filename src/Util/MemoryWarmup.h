#pragma once

#include <atomic>
#include <cstddef>
#include <string_view>
#include <thread>

namespace reprisa {

// Turns the warm-up on for the process. Only for programs whose allocator
// keeps freed blocks for its next allocations (the player's).
void allow_memory_warmup();

// About how much memory reading `text` into a document takes: most of it is
// the maps (a script's objects), a few hundred bytes each with their members.
std::size_t document_memory_estimate(std::string_view text);

// Fresh memory costs a fault at its first touch, which on some machines makes
// up most of the time spent reading a long script. A warm-up takes `bytes`
// from the allocator and gives them back at once, so that the reader's
// allocations come from them, and has a thread of its own ask the system for
// their pages while the reader runs. Owned by the reading thread; the helper
// thread touches no content, only asks for pages, and stops at destruction.
class MemoryWarmup {
public:
    explicit MemoryWarmup(std::size_t bytes);
    ~MemoryWarmup();

    MemoryWarmup(const MemoryWarmup&) = delete;
    MemoryWarmup& operator=(const MemoryWarmup&) = delete;

private:
    std::atomic<bool> finished_{false}; // set by the owner to end the helper early
    std::thread thread_;
};

} // namespace reprisa
