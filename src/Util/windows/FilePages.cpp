#include "Util/FilePages.h"

#include <cstdlib>

namespace reprisa::file_pages {

// Scripts are read whole into a buffer here; none is handed back early.
char* read(const std::filesystem::path& /*name*/, std::size_t& /*size*/, std::size_t& /*mapped_size*/,
           const StopCheck& /*stop*/) {
    return nullptr;
}

std::size_t release(char* /*pages*/, std::size_t from, std::size_t /*to*/) {
    return from;
}

void unmap(char* /*pages*/, std::size_t /*mapped_size*/) {}

void prefer_large_pages(char* /*data*/, std::size_t /*size*/) {}

// Its C library has no aligned_alloc; the memory warm-up, the one user, is
// never turned on here.
void* allocate_on_large_page(std::size_t size) {
    return std::malloc(size);
}

void populate(void* /*data*/, std::size_t /*size*/) {}

} // namespace reprisa::file_pages
