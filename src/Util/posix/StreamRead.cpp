#include "Util/StreamRead.h"

#include <algorithm>
#include <cerrno>
#include <vector>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace reprisa::stream_read {
namespace {

constexpr std::size_t kPiece = std::size_t{1} << 20;

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Waits until `fd` has data or its writer has gone. A FIFO opened without
// waiting reads as ended until a writer comes, but poll() tells nothing until
// one has, so this is also the wait for the writer.
int wait_for_data(int fd, const StopCheck& stop) {
    for (;;) {
        if (stop && stop()) {
            return ECANCELED;
        }
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, kWaitSliceMs);
        if (ready < 0 && errno != EINTR) {
            return errno;
        }
        if (ready > 0) {
            return 0;
        }
    }
}

} // namespace

int read_file(const std::filesystem::path& name, std::size_t cap, const StopCheck& stop, QByteArray& out) {
    const Descriptor file(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        return errno;
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        return errno;
    }
    const bool regular = S_ISREG(status.st_mode);
    const std::size_t size = regular && status.st_size > 0 ? static_cast<std::size_t>(status.st_size) : 0;
    const std::size_t bound = size + cap;
    // The reported size goes into `out` at once; what comes beyond it (all of
    // a pipe) goes into pieces that are joined at the end, so that no copy of
    // a growing buffer holds a stop up.
    std::vector<QByteArray> pieces;
    QByteArray* into = &out;
    const std::size_t start = static_cast<std::size_t>(out.size());
    out.reserve(static_cast<qsizetype>(start + size + 1));
    std::size_t done = 0;
    for (;;) {
        if (stop && stop()) {
            return ECANCELED;
        }
        if (!regular) {
            if (const int failure = wait_for_data(file.get(), stop)) {
                return failure;
            }
        }
        if (into->size() == into->capacity() || (into == &out && done >= size)) {
            into = &pieces.emplace_back();
            into->reserve(static_cast<qsizetype>(kPiece));
        }
        // One byte past the bound tells a file that holds more from one that ends there.
        const std::size_t room = static_cast<std::size_t>(into->capacity() - into->size());
        const std::size_t wanted = std::min(room, bound + 1 - done);
        const qsizetype before = into->size();
        into->resize(before + static_cast<qsizetype>(wanted));
        const ssize_t got = ::read(file.get(), into->data() + before, wanted);
        into->resize(before + std::max<qsizetype>(got, 0));
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
                continue;
            }
            return errno;
        }
        done += static_cast<std::size_t>(got);
        if (got == 0) {
            break;
        }
        if (done > bound) {
            return EFBIG;
        }
    }
    if (!pieces.empty()) {
        out.reserve(static_cast<qsizetype>(start + done));
        for (const QByteArray& piece : pieces) {
            out.append(piece);
        }
    }
    return 0;
}

} // namespace reprisa::stream_read
