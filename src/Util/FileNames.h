#pragma once

#include "Util/StopCheck.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace reprisa {

// File names given on the command line are bytes, not text: a name need not be
// valid UTF-8. Every byte that is not part of a valid UTF-8 sequence becomes
// the lone surrogate U+DC80 + byte, which no valid text holds, so the name
// survives as a QString and goes back to the very same bytes.
QString file_name_from_bytes(std::string_view bytes);

// The path the system opens for a name: its exact bytes (the escapes above
// turned back), never a Qt resource even when it begins with ':'.
std::filesystem::path file_system_path(const QString& name);

// A file that reports no size (a pipe, a FIFO, a device such as /dev/zero) is
// read up to this many bytes; one that holds more is refused, naming the cap.
inline constexpr std::size_t kStreamReadCap = std::size_t{1} << 30;

// What bounds a read: `stop` is asked between pieces and while a FIFO waits
// for its writer, so a stop ends the read within about 50 ms; `stream_cap`
// replaces kStreamReadCap (tests lower it).
struct ReadLimits {
    StopCheck stop;
    std::size_t stream_cap = kStreamReadCap;
};

// The whole content of a file, opened by file_system_path(path). Opening never
// waits for a FIFO's writer; reading it waits in slices that ask the stop.
// Throws Error "Cannot open <what> '<path>': <reason>" when it cannot be read,
// Error "Cannot read <what> '<path>': ..." past the cap, and Stopped when
// `limits.stop` says so.
QByteArray read_whole_file(const QString& path, const char* what, const ReadLimits& limits = {});

// The same content for one reading from start to end. Where the system allows,
// it lies in pages of its own, and the pages before a position already read
// can be handed back: a long script then never sits in memory whole beside the
// whole of the document made from it. Handed-back bytes read as anything.
class FileBytes {
public:
    // Throws as read_whole_file().
    FileBytes(const QString& path, const char* what, const ReadLimits& limits = {});
    ~FileBytes();
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    std::string_view view() const { return {data_, size_}; }
    // Hands back the whole pages that lie before `position` (a place in view()).
    void release_before(const char* position);

private:
    QByteArray bytes_; // where the content has no pages of its own
    char* pages_ = nullptr;
    std::size_t pages_size_ = 0;
    std::size_t released_ = 0;
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace reprisa
