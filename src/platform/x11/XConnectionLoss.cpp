#include "platform/x11/XConnectionLoss.h"

#include "Util/Log.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace reprisa {
namespace {

std::string xcb_reason(int error) {
    switch (error) {
    case XCB_CONN_ERROR:
        return "the connection broke (the server went away or the network dropped it)";
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
        return "the server does not support an extension in use";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
        return "out of memory";
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
        return "a request was longer than the server accepts";
    case XCB_CONN_CLOSED_PARSE_ERR:
        return "the display name could not be parsed";
    case XCB_CONN_CLOSED_INVALID_SCREEN:
        return "the server has no such screen";
    default:
        return "connection error " + std::to_string(error);
    }
}

int on_io_error(Display* display) {
    const int error = errno;
    std::string reason = "the server closed the connection";
    if (error != 0 && error != EAGAIN) {
        reason = std::strerror(error);
    }
    display_lost(display != nullptr ? DisplayString(display) : "", reason);
}

} // namespace

void watch_for_lost_display() {
    static std::once_flag installed;
    std::call_once(installed, [] { XSetIOErrorHandler(on_io_error); });
}

void check_connection(Display* display) {
    const int error = xcb_connection_has_error(XGetXCBConnection(display));
    if (error != 0) {
        display_lost(DisplayString(display), xcb_reason(error));
    }
}

void display_lost(const std::string& display, const std::string& reason) {
    // Every thread with a connection notices; one of them reports and ends
    // the process, the others wait for that.
    static std::atomic<bool> reported{false};
    if (reported.exchange(true)) {
        for (;;) {
            pause();
        }
    }
    spdlog::error("Lost the connection to display '{}': {}; stopping", display, reason);
    spdlog::default_logger()->flush();
    // Not exit(): destructors would talk to the server that is gone.
    _exit(1);
}

} // namespace reprisa
