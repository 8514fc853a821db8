#pragma once

#include <string>

struct _XDisplay;

namespace reprisa {

// A lost X connection (the server went away, a forwarded connection dropped)
// ends the process with one ERROR record naming the display and the reason,
// and status 1. The input it held went with the server, so there is nothing
// left to release. Xlib's own handler would print to stderr and exit without
// a log record, and calls made after the loss could crash. What must not be
// lost is kept first (before_abrupt_end).

// Installs the handler for Xlib's fatal I/O errors and the one for refused
// requests; safe to call repeatedly.
void watch_for_lost_display();

// A request the server refused (an X error on any of our connections) is
// logged as one ERROR naming the display, the error and the request; then the
// run stops as the stop key stops it and ends with status 1
// (stop_on_failure). Only the first one is logged: the requests queued behind
// it usually fail the same way. Xlib reports such errors when it next reads
// from the connection, so callers that must know read (sync) at their end.
// Names an extension's requests in that record.
void name_x_extension(int major_opcode, const char* name);

// Ends the process as above when the connection has failed; XCB marks it on
// the first write or read that fails.
void check_connection(_XDisplay* display);

[[noreturn]] void display_lost(const std::string& display, const std::string& reason);

} // namespace reprisa
