#pragma once

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

namespace reprisa {

// The call stack of the thread at the moment it was taken. Resolving names is
// costly, so it happens only when the trace is written.
class StackCapture {
public:
    static std::shared_ptr<const StackCapture> here();
    virtual ~StackCapture() = default;
    virtual std::string resolve() const = 0;
};

// The program's own failure: carries the stack of the point where it was raised.
// Kept apart from the log so that code without Qt or spdlog can raise it too.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message);
    const StackCapture& trace() const { return *trace_; }

private:
    std::shared_ptr<const StackCapture> trace_;
};

// What a failure caught earlier says: its what(), or "unknown failure" for
// anything that is not a std::exception.
std::string failure_message(const std::exception_ptr& failure);

} // namespace reprisa
