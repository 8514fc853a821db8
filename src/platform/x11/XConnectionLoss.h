#pragma once

#include <string>

struct _XDisplay;

namespace reprisa {

// A lost X connection (the server went away, a forwarded connection dropped)
// ends the process with one ERROR record naming the display and the reason,
// and status 1. The input it held went with the server, so there is nothing
// left to release. Xlib's own handler would print to stderr and exit without
// a log record, and calls made after the loss could crash.

// Installs the handler for Xlib's fatal I/O errors; safe to call repeatedly.
void watch_for_lost_display();

// Ends the process as above when the connection has failed; XCB marks it on
// the first write or read that fails.
void check_connection(_XDisplay* display);

[[noreturn]] void display_lost(const std::string& display, const std::string& reason);

} // namespace reprisa
