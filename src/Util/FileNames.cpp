#include "Util/FileNames.h"

#include "Util/Error.h"

#ifdef __linux__
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <type_traits>

namespace reprisa {
namespace {

// A long recording's buffer is filled in large pages where the system offers
// them: tens of megabytes in small pages cost thousands of page faults, a
// good part of the time to the first event.
void prefer_large_pages(char* data, std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t last = (start + size) & ~(kLargePage - 1);
    if (last > first) {
        // Only advice: without it the pages are small, nothing else changes.
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
#else
    (void)data;
    (void)size;
#endif
}

constexpr char16_t kEscapeBase = 0xDC80;

// Length of the valid UTF-8 sequence at the start of `bytes`, or 0 when it does
// not start with one (overlong forms, surrogates and values past U+10FFFF are
// not valid).
std::size_t valid_sequence_length(std::string_view bytes) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, smallest = 0x10000;
    } else {
        return 0;
    }
    if (bytes.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (byte(i) & 0x3F);
    }
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    return length;
}

std::string bytes_of(const QString& name) {
    std::string bytes;
    QString run;
    const auto flush_run = [&] {
        bytes += run.toStdString();
        run.clear();
    };
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i].unicode();
        const bool lone_low = unit >= kEscapeBase && unit <= 0xDCFF && (i == 0 || !name[i - 1].isHighSurrogate());
        if (lone_low) {
            flush_run();
            bytes += static_cast<char>(unit - kEscapeBase + 0x80);
        } else {
            run += name[i];
        }
    }
    flush_run();
    return bytes;
}

} // namespace

QString file_name_from_bytes(std::string_view bytes) {
    QString name;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t length = valid_sequence_length(bytes.substr(i));
        if (length > 0) {
            i += length;
            continue;
        }
        name += QString::fromUtf8(bytes.data() + start, static_cast<qsizetype>(i - start));
        // Only bytes 0x80-0xFF can be invalid; each keeps its own escape.
        name += QChar(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[i]) - 0x80));
        start = ++i;
    }
    name += QString::fromUtf8(bytes.data() + start, static_cast<qsizetype>(bytes.size() - start));
    return name;
}

std::filesystem::path file_system_path(const QString& name) {
    if constexpr (std::is_same_v<std::filesystem::path::value_type, wchar_t>) {
        return std::filesystem::path(name.toStdWString());
    } else {
        return std::filesystem::path(bytes_of(name));
    }
}

QByteArray read_whole_file(const QString& path, const char* what) {
    const auto failure = [&](int reason) {
        return Error(std::string("Cannot open ") + what + " '" + path.toStdString() + "': " + std::strerror(reason));
    };
    const std::filesystem::path name = file_system_path(path);
    std::error_code ignored;
    if (std::filesystem::is_directory(name, ignored)) {
        throw failure(EISDIR);
    }
    errno = 0;
    std::ifstream file(name, std::ios::binary | std::ios::ate);
    if (!file) {
        throw failure(errno != 0 ? errno : ENOENT);
    }
    // Read once into its final buffer: a long recording is tens of megabytes.
    const std::streamoff size = file.tellg();
    QByteArray bytes;
    if (size > 0) {
        bytes.resize(static_cast<qsizetype>(size));
        prefer_large_pages(bytes.data(), static_cast<std::size_t>(size));
        file.seekg(0);
        file.read(bytes.data(), size);
    }
    // Files that report no size (pipes, /proc) are read to their end.
    if (size <= 0 || file.gcount() != size) {
        file.clear();
        file.seekg(0);
        bytes = QByteArray();
        char chunk[65536];
        while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
            bytes.append(chunk, static_cast<qsizetype>(file.gcount()));
        }
    }
    if (file.bad()) {
        throw failure(errno != 0 ? errno : EIO);
    }
    return bytes;
}

#ifdef __linux__
namespace {

constexpr std::size_t kPage = 4096;

// The content of a regular file in fresh pages of their own, or none when the
// file is of another kind, cannot be opened or changes size while it is read
// (read_whole_file() then reads it and says what went wrong).
char* read_into_pages(const std::filesystem::path& name, std::size_t& size, std::size_t& pages_size) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat status {};
    char* pages = nullptr;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        size = static_cast<std::size_t>(status.st_size);
        pages_size = (size + kPage - 1) / kPage * kPage;
        void* mapped = ::mmap(nullptr, pages_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped != MAP_FAILED) {
            pages = static_cast<char*>(mapped);
            prefer_large_pages(pages, size);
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
                ::munmap(pages, pages_size);
                pages = nullptr;
            }
        }
    }
    ::close(fd);
    return pages;
}

} // namespace
#endif

FileBytes::FileBytes(const QString& path, const char* what) {
#ifdef __linux__
    pages_ = read_into_pages(file_system_path(path), size_, pages_size_);
    if (pages_ != nullptr) {
        data_ = pages_;
        return;
    }
#endif
    bytes_ = read_whole_file(path, what);
    data_ = bytes_.constData();
    size_ = static_cast<std::size_t>(bytes_.size());
}

FileBytes::~FileBytes() {
#ifdef __linux__
    if (pages_ != nullptr) {
        ::munmap(pages_, pages_size_);
    }
#endif
}

void FileBytes::release_before(const char* position) {
#ifdef __linux__
    if (pages_ == nullptr || position < pages_) {
        return;
    }
    const std::size_t end = std::min(static_cast<std::size_t>(position - pages_), size_) / kPage * kPage;
    if (end > released_) {
        // Anonymous pages handed back read as zeros from then on.
        ::madvise(pages_ + released_, end - released_, MADV_DONTNEED);
        released_ = end;
    }
#else
    (void)position;
#endif
}

} // namespace reprisa
