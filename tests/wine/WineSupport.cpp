// The test program under Wine has no log and no trace library: an error
// carries its message only.
#include "Util/Error.h"

namespace reprisa {

std::shared_ptr<const StackCapture> StackCapture::here() {
    return nullptr;
}

Error::Error(const std::string& message) : std::runtime_error(message), trace_(StackCapture::here()) {}

} // namespace reprisa
