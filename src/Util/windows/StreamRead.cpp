#include "Util/StreamRead.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <system_error>

namespace reprisa::stream_read {

// Windows has no FIFOs under file names, so a plain read in pieces serves; the
// stop is asked between them.
int read_file(const std::filesystem::path& name, std::size_t cap, const StopCheck& stop, QByteArray& out) {
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    errno = 0;
    std::ifstream file(name, std::ios::binary);
    if (!file) {
        return errno != 0 ? errno : ENOENT;
    }
    std::error_code ignored;
    const std::uintmax_t reported =
        std::filesystem::is_regular_file(name, ignored) ? std::filesystem::file_size(name, ignored) : 0;
    const std::size_t bound = (ignored ? 0 : static_cast<std::size_t>(reported)) + cap;
    const std::size_t start = static_cast<std::size_t>(out.size());
    std::size_t done = 0;
    for (;;) {
        if (stop && stop()) {
            return ECANCELED;
        }
        const std::size_t piece = std::min(kPiece, bound + 1 - done);
        out.resize(static_cast<qsizetype>(start + done + piece));
        file.read(out.data() + start + done, static_cast<std::streamsize>(piece));
        done += static_cast<std::size_t>(file.gcount());
        out.resize(static_cast<qsizetype>(start + done));
        if (file.bad()) {
            return errno != 0 ? errno : EIO;
        }
        if (done > bound) {
            return EFBIG;
        }
        if (file.eof()) {
            return 0;
        }
    }
}

} // namespace reprisa::stream_read
