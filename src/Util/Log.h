#pragma once

#include "Util/Error.h"

#include <spdlog/spdlog.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace reprisa {

// Replaces spdlog's default sinks by ours: standard output at INFO (when the
// process has one) and a file under logs/ at DEBUG that moves on to a new
// time-named file at 20 MB. The log files of logs/ stay within 1 GiB together,
// or within REPRISA_LOG_FOLDER_LIMIT.
void setup_logging();

// "1073741824", "512M", "1GiB", "20kb": bytes, or a whole number with K, M, G
// or T (powers of 1024; "B" or "iB" may follow). None for anything else or 0.
std::optional<std::uint64_t> parse_byte_size(std::string_view text);
// Changes the limit of the log folder set at setup_logging.
void limit_log_folder(std::uint64_t bytes);

// Sends what the standard-output log holds. Lines below INFO wait in a buffer,
// since a system call per line would cost more than playing the event; the
// player flushes before it waits and when it ends, INFO lines and above go out
// at once, and the rest goes out at exit.
void flush_log();

// The lowest level that standard output shows (INFO unless changed; the file
// keeps DEBUG whatever this says).
void set_console_log_level(spdlog::level::level_enum lowest);

// For programs whose own output goes to standard output: the log's console
// lines go to standard error instead, from `lowest` up, with `pattern`.
void move_console_log_to_stderr(spdlog::level::level_enum lowest, const std::string& pattern);

// Logs one line whose text is too long to hold twice (a whole document's
// notation). `write` appends the text to `out` in pieces and calls `spill`
// now and then, which may empty `out`. Sinks that cannot take a line in pieces
// get it whole.
using PieceWriter = std::function<void(std::string& out, const std::function<void()>& spill)>;
void log_in_pieces(spdlog::level::level_enum level, const PieceWriter& write);

// Logs one ERROR record for a failure of `operation` that escaped as the
// current exception; call only inside a catch block.
void log_current_exception(std::string_view operation);
// The same for a failure caught earlier.
void log_exception(std::string_view operation, std::exception_ptr failure);

// Runs an operation; when a failure escapes, logs it once with its trace and
// gives the caller no value.
template <class Operation> auto catch_all(std::string_view operation, Operation&& op) {
    using Result = std::invoke_result_t<Operation>;
    if constexpr (std::is_void_v<Result>) {
        try {
            std::invoke(std::forward<Operation>(op));
            return true;
        } catch (...) {
            log_current_exception(operation);
            return false;
        }
    } else {
        try {
            return std::optional<Result>(std::invoke(std::forward<Operation>(op)));
        } catch (...) {
            log_current_exception(operation);
            return std::optional<Result>();
        }
    }
}

} // namespace reprisa
