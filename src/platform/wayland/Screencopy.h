#pragma once

#include "input/DesktopView.h"

#include <chrono>
#include <memory>
#include <string>

struct wl_display;

namespace reprisa::wayland {

struct ScreencopySession;

// Pictures of the desktop through wlroots' screencopy protocol (sway,
// Hyprland, river, labwc, Wayfire), on a connection of its own. A region is
// in the compositor's logical pixels, the space the uinput backend's
// positions are in; each output's part is asked for with
// capture_output_region and brought from the output's own pixels (twice as
// many at scale 2) to that grid, so every picture has one pixel per position.
// Not thread-safe: the caller holds its own lock.
class Screencopy {
public:
    // Connects to the compositor named by WAYLAND_DISPLAY and binds what a
    // capture needs; null, with the reason in `why_not`, when the compositor
    // cannot be reached or does not offer screencopy.
    static std::unique_ptr<Screencopy> connect(std::string& why_not,
                                               std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));
    ~Screencopy();
    Screencopy(const Screencopy&) = delete;
    Screencopy& operator=(const Screencopy&) = delete;

    // Throws reprisa::Error when the compositor refuses or stops answering
    // (each frame is waited for at most the timeout given to connect).
    ScreenImage capture(const ScreenRect& region);
    // The socket it is connected to, for the log.
    const std::string& socket() const { return socket_; }

private:
    Screencopy() = default;
    std::unique_ptr<ScreencopySession> session_;
    std::string socket_;
    std::chrono::milliseconds timeout_{2000};
};

} // namespace reprisa::wayland
