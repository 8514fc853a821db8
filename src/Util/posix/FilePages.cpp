#include "Util/FilePages.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace reprisa::file_pages {

namespace {
constexpr std::size_t kPage = 4096;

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
    advise_whole_units(data, size, std::uintptr_t{2} << 20, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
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

char* read(const std::filesystem::path& name, std::size_t& size, std::size_t& mapped_size) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat status {};
    char* pages = nullptr;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        size = static_cast<std::size_t>(status.st_size);
        mapped_size = (size + kPage - 1) / kPage * kPage;
        void* mapped = ::mmap(nullptr, mapped_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped != MAP_FAILED) {
            pages = static_cast<char*>(mapped);
            prefer_large_pages(pages, size);
            // One request instead of a fault for every page that read() fills.
            populate(pages, mapped_size);
            std::size_t done = 0;
            while (done < size) {
                const ssize_t got = ::read(fd, pages + done, size - done);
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
