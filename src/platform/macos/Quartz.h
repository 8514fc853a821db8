#pragma once

// The Quartz event services and CoreFoundation run loop functions that the
// macOS layer uses. On a Mac they come from the system's frameworks; elsewhere
// from a stand-in that declares the same functions with their documented
// signatures and values, so that the layer's decisions compile and are tested
// on Linux (and in the tests on a Mac) against a recording fake.
#if defined(__APPLE__) && !defined(REPRISA_QUARTZ_STAND_IN)
#include <ApplicationServices/ApplicationServices.h>
#else
#include "platform/macos/QuartzStandIn.h"
#endif

namespace reprisa::mac {

// The system's double-click interval in seconds (an AppKit setting, read by a
// small Objective-C++ file on a Mac).
double double_click_interval_seconds();

} // namespace reprisa::mac
