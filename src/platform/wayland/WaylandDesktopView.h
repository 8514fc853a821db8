#pragma once

#include "input/DesktopView.h"

#include <memory>
#include <mutex>

namespace reprisa {

namespace wayland {
class Screencopy;
class ScreenshotPortal;
} // namespace wayland

// The desktop view of a Wayland session: windows and pixels as the view it
// is given sees them (X's, through Xwayland), pictures from the compositor.
// At the first question about pictures it takes wlr-screencopy where the
// compositor offers it, else the Screenshot portal of xdg-desktop-portal,
// and logs once which one, or why neither. Any thread; mutex_ guards the
// choice and the capture.
class WaylandDesktopView final : public DesktopView {
public:
    explicit WaylandDesktopView(std::shared_ptr<DesktopView> windows);
    ~WaylandDesktopView() override;

    bool sees_windows() override { return windows_->sees_windows(); }
    bool sees_pixels() override { return windows_->sees_pixels(); }
    std::vector<WindowInfo> windows() override { return windows_->windows(); }
    std::optional<WindowInfo> active_window() override { return windows_->active_window(); }
    bool activate(std::uint64_t id) override { return windows_->activate(id); }
    Rgb pixel(int x, int y) override { return windows_->pixel(x, y); }
    Size screen_size() override { return windows_->screen_size(); }

    bool sees_images() override;
    ScreenImage capture(ScreenRect region) override;
    // Pictures are in the compositor's logical pixels, where a window is as
    // large at every output scale.
    double desktop_scale() override { return 1.0; }

private:
    void choose();

    std::shared_ptr<DesktopView> windows_;
    std::mutex mutex_;
    bool chosen_ = false;
    std::unique_ptr<wayland::Screencopy> screencopy_;
    std::unique_ptr<wayland::ScreenshotPortal> portal_;
};

} // namespace reprisa
