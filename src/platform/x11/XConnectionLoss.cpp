#include "platform/x11/XConnectionLoss.h"

#include "Util/AbruptEnd.h"
#include "Util/Log.h"
#include "Util/StopSignals.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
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

std::mutex extension_mutex;
std::map<int, std::string> extension_names; // major opcode -> name; guarded by extension_mutex

std::string request_name(Display* display, const XErrorEvent& error) {
    if (error.request_code < 128) {
        char name[128] = "";
        XGetErrorDatabaseText(display, "XRequest", std::to_string(error.request_code).c_str(), "", name, sizeof name);
        if (name[0] != '\0') {
            return std::string(name) + " request";
        }
        return "core request " + std::to_string(error.request_code);
    }
    std::string extension;
    {
        std::lock_guard lock(extension_mutex);
        const auto it = extension_names.find(error.request_code);
        extension = it != extension_names.end() ? it->second : "extension " + std::to_string(error.request_code);
    }
    return extension + " request " + std::to_string(error.minor_code);
}

// Runs inside Xlib, on the thread that read the error; it must not talk to
// the server, so it only logs and asks the run to stop.
int on_request_error(Display* display, XErrorEvent* error) {
    static std::atomic<bool> reported{false};
    char text[256] = "";
    XGetErrorText(display, error->error_code, text, sizeof text);
    const std::string message =
        fmt::format("The X server of display '{}' refused a {}: {} (error {}, resource 0x{:x})", DisplayString(display),
                    request_name(display, *error), text, error->error_code, error->resourceid);
    if (reported.exchange(true)) {
        spdlog::debug("{}", message);
        return 0;
    }
    spdlog::error("{}; stopping", message);
    stop_on_failure();
    return 0;
}

} // namespace

void watch_for_lost_display() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        XSetIOErrorHandler(on_io_error);
        XSetErrorHandler(on_request_error);
    });
}

void name_x_extension(int major_opcode, const char* name) {
    std::lock_guard lock(extension_mutex);
    extension_names[major_opcode] = name;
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
    before_abrupt_end();
    // Not exit(): destructors would talk to the server that is gone.
    _exit(1);
}

} // namespace reprisa
