#pragma once

#include "Util/StopCheck.h"

#include <cstddef>
#include <filesystem>

// A file's content in memory of its own, which can be handed back to the
// system page by page as a reader passes it. Where the system gives no such
// memory, read() answers null and the caller reads the file another way.
namespace reprisa::file_pages {

// The large page that the system gives memory in where it can.
inline constexpr std::size_t kLargePage = std::size_t{2} << 20;

// The whole content of a regular file, or null when the file is of another
// kind, cannot be opened or changes size while it is read. `mapped_size` is
// what release() and unmap() are to be given. Opening never waits (a FIFO
// gives null at once); `stop` is asked between pieces, and throws Stopped.
char* read(const std::filesystem::path& name, std::size_t& size, std::size_t& mapped_size, const StopCheck& stop = {});

// Hands back the whole pages in [from, to) of memory from read(); they read as
// zeros afterwards. Answers the offset up to which pages are now handed back.
std::size_t release(char* pages, std::size_t from, std::size_t to);

void unmap(char* pages, std::size_t mapped_size);

// Advice that a buffer is better held in large pages (only advice).
void prefer_large_pages(char* data, std::size_t size);

// A block of `size` bytes (a whole number of large pages) that starts on a
// large page where the C library can place it so, else wherever malloc does;
// null when there is no memory. Freed with std::free.
void* allocate_on_large_page(std::size_t size);

// Asks for the whole pages of [data, data + size) to be given memory now, in
// one step, instead of one fault at a time at their first touch (only advice;
// their content does not change).
void populate(void* data, std::size_t size);

} // namespace reprisa::file_pages
