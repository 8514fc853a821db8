#include "Util/FilePages.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace reprisa::file_pages {

namespace {
constexpr std::size_t kPage = 4096;
// Read in pieces of this size, so that a stop is seen between them.
constexpr std::size_t kReadPiece = std::size_t{16} << 20;
// From this size on a buffer is placed on whole large pages. Its pages are
// then one request each, where in small pages some machines take a fault of
// several microseconds for each at its first touch, even when asked for ahead.
constexpr std::size_t kLargeFrom = kLargePage / 4;

std::size_t round_up(std::size_t size, std::size_t unit) {
    return (size + unit - 1) / unit * unit;
}

// Anonymous memory for `size` bytes, starting on a large page when it is
// `large`; null when the system gives none.
char* map_buffer(std::size_t size, bool large) {
    if (!large) {
        void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return mapped != MAP_FAILED ? static_cast<char*>(mapped) : nullptr;
    }
    // Over-asks by one large page and hands back what lies around the aligned part.
    const std::size_t asked = size + kLargePage;
    void* mapped = ::mmap(nullptr, asked, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        return nullptr;
    }
    char* const start = static_cast<char*>(mapped);
    char* const aligned = reinterpret_cast<char*>(round_up(reinterpret_cast<std::uintptr_t>(start), kLargePage));
    if (aligned != start) {
        ::munmap(start, static_cast<std::size_t>(aligned - start));
    }
    char* const end = aligned + size;
    if (end != start + asked) {
        ::munmap(end, static_cast<std::size_t>(start + asked - end));
    }
    return aligned;
}

// Gives advice for the whole units of `unit` bytes (a power of two) that lie
// within [data, data + size); nothing when none does. Advice only: refused,
// nothing else changes.
void advise_whole_units(const void* data, std::size_t size, std::uintptr_t unit, int advice) {
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + unit - 1) & ~(unit - 1);
    const std::uintptr_t last = (start + size) & ~(unit - 1);
    if (last > first) {
        madvise(reinterpret_cast<void*>(first), last - first, advice);
    }
}
} // namespace

// A long recording's buffer is filled in large pages where the system offers
// them: tens of megabytes in small pages cost thousands of page faults, a
// good part of the time to the first event.
void prefer_large_pages(char* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
    advise_whole_units(data, size, kLargePage, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

void* allocate_on_large_page(std::size_t size) {
    return std::aligned_alloc(kLargePage, size);
}

// Older systems refuse the advice; the pages then come at first touch.
void populate(void* data, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
    advise_whole_units(data, size, kPage, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)size;
#endif
}

char* read(const std::filesystem::path& name, std::size_t& size, std::size_t& mapped_size, const StopCheck& stop) {
    // Before the memory is asked for: its pages alone take a while for a long script.
    if (stop && stop()) {
        throw Stopped("Stopped while reading '" + name.string() + "'");
    }
    // Without O_NONBLOCK, opening a FIFO would wait for a writer without end.
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat status {};
    char* pages = nullptr;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        size = static_cast<std::size_t>(status.st_size);
        const bool large = size >= kLargeFrom;
        mapped_size = round_up(size, large ? kLargePage : kPage);
        pages = map_buffer(mapped_size, large);
        if (pages != nullptr) {
            prefer_large_pages(pages, mapped_size);
            std::size_t done = 0;
            std::size_t populated = 0;
            while (done < size) {
                if (stop && stop()) {
                    ::munmap(pages, mapped_size);
                    ::close(fd);
                    throw Stopped("Stopped while reading '" + name.string() + "'");
                }
                const std::size_t piece = std::min(size - done, kReadPiece);
                // One request instead of a fault for every page that read() fills;
                // a piece at a time, so that a stop is seen between them.
                if (populated < done + piece) {
                    const std::size_t upto = std::min(mapped_size, std::max(done + piece, populated + kReadPiece));
                    populate(pages + populated, upto - populated);
                    populated = upto;
                }
                const ssize_t got = ::read(fd, pages + done, piece);
                if (got < 0 && errno == EINTR) {
                    continue;
                }
                if (got <= 0) {
                    break;
                }
                done += static_cast<std::size_t>(got);
            }
            char more = 0;
            if (done != size || ::read(fd, &more, 1) != 0) {
                ::munmap(pages, mapped_size);
                pages = nullptr;
            }
        }
    }
    ::close(fd);
    return pages;
}

std::size_t release(char* pages, std::size_t from, std::size_t to) {
    const std::size_t end = to / kPage * kPage;
    if (end <= from) {
        return from;
    }
    // Anonymous pages handed back read as zeros from then on.
    ::madvise(pages + from, end - from, MADV_DONTNEED);
    return end;
}

void unmap(char* pages, std::size_t mapped_size) {
    ::munmap(pages, mapped_size);
}

} // namespace reprisa::file_pages
