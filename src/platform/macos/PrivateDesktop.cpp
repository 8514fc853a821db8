#include "input/PrivateDesktop.h"

namespace reprisa {

// The private desktop is an X server of its own (Xvfb), which this system's
// backend does not drive.
std::unique_ptr<PrivateDesktop> start_private_desktop(const PrivateDesktopOptions& /*options*/,
                                                      const StopCheck& /*stop*/) {
    throw PrivateDesktopError("--headless needs Linux with Xvfb; this system plays on its own desktop only", 2);
}

} // namespace reprisa
