#include "Util/FileNames.h"

#include "Util/Error.h"
#include "Util/FilePages.h"
#include "Util/StreamRead.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace reprisa {
namespace {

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

// "1 GiB", "64 KiB", "1000 bytes": a cap as a reader would write it.
std::string size_text(std::size_t bytes) {
    static constexpr std::pair<std::size_t, const char*> kUnits[] = {
        {std::size_t{1} << 30, "GiB"}, {std::size_t{1} << 20, "MiB"}, {std::size_t{1} << 10, "KiB"}};
    for (const auto& [unit, name] : kUnits) {
        if (bytes >= unit && bytes % unit == 0) {
            return std::to_string(bytes / unit) + " " + name;
        }
    }
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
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

QByteArray read_whole_file(const QString& path, const char* what, const ReadLimits& limits) {
    const auto failure = [&](int reason) {
        return Error(std::string("Cannot open ") + what + " '" + path.toStdString() + "': " + std::strerror(reason));
    };
    const std::filesystem::path name = file_system_path(path);
    std::error_code ignored;
    if (std::filesystem::is_directory(name, ignored)) {
        throw failure(EISDIR);
    }
    QByteArray bytes;
    switch (const int reason = stream_read::read_file(name, limits.stream_cap, limits.stop, bytes)) {
    case 0:
        return bytes;
    case ECANCELED:
        throw Stopped(std::string("Stopped while reading ") + what + " '" + path.toStdString() + "'");
    case EFBIG:
        throw Error(std::string("Cannot read ") + what + " '" + path.toStdString() + "': it holds more than " +
                    size_text(limits.stream_cap) + ", the most read from a pipe or a device");
    default:
        throw failure(reason);
    }
}

FileBytes::FileBytes(const QString& path, const char* what, const ReadLimits& limits) {
    pages_ = file_pages::read(file_system_path(path), size_, pages_size_, limits.stop);
    if (pages_ != nullptr) {
        data_ = pages_;
        return;
    }
    bytes_ = read_whole_file(path, what, limits);
    data_ = bytes_.constData();
    size_ = static_cast<std::size_t>(bytes_.size());
}

FileBytes::~FileBytes() {
    if (pages_ != nullptr) {
        file_pages::unmap(pages_, pages_size_);
    }
}

void FileBytes::release_before(const char* position) {
    if (pages_ == nullptr || position < pages_) {
        return;
    }
    released_ = file_pages::release(pages_, released_, std::min(static_cast<std::size_t>(position - pages_), size_));
}

} // namespace reprisa
