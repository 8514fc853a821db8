#pragma once

#include <spdlog/spdlog.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace reprisa {

// Sets QT_ENABLE_HIGHDPI_SCALING and replaces spdlog's default sinks by ours:
// standard output at DEBUG (when the process has one) and a file under logs/ at
// INFO that moves on to a new time-named file at 20 MB.
void setup_logging();

// The call stack of the thread at the moment it was taken. Resolving names is
// costly, so it happens only when the trace is written.
class StackCapture {
public:
    static std::shared_ptr<const StackCapture> here();
    virtual ~StackCapture() = default;
    virtual std::string resolve() const = 0;
};

// The program's own failure: carries the stack of the point where it was raised.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message);
    const StackCapture& trace() const { return *trace_; }

private:
    std::shared_ptr<const StackCapture> trace_;
};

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
