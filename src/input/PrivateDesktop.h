#pragma once

#include "Util/Error.h"
#include "Util/StopCheck.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace reprisa {

// What an unattended run plays on: a display of its own, a window manager and
// the applications under test.
struct PrivateDesktopOptions {
    int width = 1920;
    int height = 1080;
    // A program found on PATH; "none" runs without one.
    std::string window_manager = "openbox";
    // Each one a command line for /bin/sh -c, started in order.
    std::vector<std::string> start_commands;
    // How long each step (the display, the window manager, each command) may
    // take to be ready.
    std::chrono::milliseconds ready_timeout{30000};
};

// Why the desktop could not be started, with the exit status to end with:
// 2 when a program it needs is not installed, 1 otherwise.
class PrivateDesktopError : public Error {
public:
    PrivateDesktopError(const std::string& message, int exit_status) : Error(message), exit_status_(exit_status) {}
    int exit_status() const { return exit_status_; }

private:
    int exit_status_;
};

// A running private desktop. Destroying it stops every process it started,
// and all they started in turn.
class PrivateDesktop {
public:
    virtual ~PrivateDesktop() = default;
    // ":N", the display the run plays on (also in DISPLAY once started).
    virtual std::string display_name() const = 0;
};

// Starts the display server (its number chosen by the server, never a fixed
// one), then the window manager, then each command, waiting for each to be
// ready: the server accepts connections, the manager has taken the screen, a
// command has mapped a window of its own. Sets DISPLAY to the new display.
// Call on the main thread, which must outlive the desktop: the processes are
// told when it ends, also when the program is killed. `stop` is asked while
// it waits. Throws PrivateDesktopError, or Stopped when a stop came; either
// way nothing it started is left running.
std::unique_ptr<PrivateDesktop> start_private_desktop(const PrivateDesktopOptions& options, const StopCheck& stop);

} // namespace reprisa
