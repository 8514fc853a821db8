#include "Util/MemoryWarmup.h"

#include "Util/FilePages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace reprisa {
namespace {

std::atomic<bool> warmup_allowed{false};

// Below the size from which the player's allocator serves blocks from an arena
// of their own, so freed blocks stay in the one the reader allocates from.
constexpr std::size_t kBlock = std::size_t{4} << 20;
// Pages are asked for in steps of this size, so a warm-up ends soon when asked.
constexpr std::size_t kStep = std::size_t{256} << 10;
// Smaller documents are read before a thread would have started.
constexpr std::size_t kSmallest = std::size_t{2} << 20;
// A long recording's file is handed back as the reader passes it, so its
// document never sits beside the whole file; warming all of the document at
// the start would undo that. Its first part is warmed, which is where the
// wait for the first event is.
constexpr std::size_t kLargest = std::size_t{8} << 20;

} // namespace

void allow_memory_warmup() {
    warmup_allowed = true;
}

// memchr looks at many bytes at a time, where a byte loop does not: this runs
// over the whole file before the parse.
std::size_t document_memory_estimate(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    std::size_t maps = 0;
    const char* p = text.data();
    const char* const end = p + text.size();
    while ((p = static_cast<const char*>(std::memchr(p, '{', static_cast<std::size_t>(end - p)))) != nullptr) {
        ++maps;
        ++p;
    }
    return maps * 576;
}

MemoryWarmup::MemoryWarmup(std::size_t bytes) {
    if (!warmup_allowed.load() || bytes < kSmallest) {
        return;
    }
    bytes = std::min(bytes, kLargest);
    std::vector<void*> blocks;
    for (std::size_t taken = 0; taken < bytes; taken += kBlock) {
        // On a large page: the allocator's own placement leaves part of each
        // block in small pages, and on some machines every small page costs a
        // fault of several microseconds at its first touch, even when asked
        // for ahead.
        if (void* block = file_pages::allocate_on_large_page(kBlock)) {
            blocks.push_back(block);
        }
    }
    for (void* block : blocks) {
        std::free(block);
    }
    // The freed blocks still belong to the process: asking for their pages
    // changes no content, whoever holds them by then.
    thread_ = std::thread([this, blocks = std::move(blocks)] {
        for (void* block : blocks) {
            for (std::size_t offset = 0; offset < kBlock; offset += kStep) {
                if (finished_.load(std::memory_order_relaxed)) {
                    return;
                }
                file_pages::populate(static_cast<char*>(block) + offset, kStep);
            }
        }
    });
}

MemoryWarmup::~MemoryWarmup() {
    finished_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}

} // namespace reprisa
