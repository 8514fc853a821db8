#pragma once

#include "Util/Error.h"

#include <functional>
#include <thread>
#include <utility>

namespace reprisa {

// Asked now and then by a long read or parse, on the reading thread; true ends
// it with Stopped. It only looks at flags (a runner's stop, a signal seen).
using StopCheck = std::function<bool()>;

// A read or parse that a stop ended: no fault of the file, so the caller ends
// the way a stopped run ends instead of reporting it.
class Stopped : public Error {
public:
    using Error::Error;
};

// Throws Stopped("Stopped while reading <what>") when `stop` is given and says so.
inline void throw_if_stopped(const StopCheck& stop, const char* what) {
    if (stop && stop()) {
        throw Stopped(std::string("Stopped while reading ") + what);
    }
}

// Frees `value` on a thread of its own. A script of hundreds of megabytes,
// read or linked in part when a stop comes, takes a second to free piece by
// piece; the stop must not wait for that.
template <typename T> void free_in_background(T&& value) {
    std::thread([held = std::forward<T>(value)] {}).detach();
}

} // namespace reprisa
