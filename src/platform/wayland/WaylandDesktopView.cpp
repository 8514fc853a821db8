#include "platform/wayland/WaylandDesktopView.h"

#include "Util/Error.h"
#include "Util/Log.h"
#include "platform/wayland/Screencopy.h"
#include "platform/wayland/ScreenshotPortal.h"

namespace reprisa {

WaylandDesktopView::WaylandDesktopView(std::shared_ptr<DesktopView> windows) : windows_(std::move(windows)) {}

WaylandDesktopView::~WaylandDesktopView() = default;

void WaylandDesktopView::choose() {
    if (chosen_) {
        return;
    }
    chosen_ = true;
    std::string no_screencopy;
    screencopy_ = wayland::Screencopy::connect(no_screencopy);
    if (screencopy_) {
        spdlog::info("Screen capture: wlr-screencopy of the compositor on '{}'", screencopy_->socket());
        return;
    }
    std::string no_portal;
    portal_ = wayland::ScreenshotPortal::connect(no_portal);
    if (portal_) {
        spdlog::info("Screen capture: the Screenshot portal of xdg-desktop-portal, since {}", no_screencopy);
        return;
    }
    spdlog::warn("Screen capture not available on this backend: {}; {}", no_screencopy, no_portal);
}

bool WaylandDesktopView::sees_images() {
    const std::lock_guard lock(mutex_);
    choose();
    return screencopy_ || portal_;
}

ScreenImage WaylandDesktopView::capture(ScreenRect region) {
    const std::lock_guard lock(mutex_);
    choose();
    if (screencopy_) {
        return screencopy_->capture(region);
    }
    if (portal_) {
        return portal_->capture(region);
    }
    return DesktopView::capture(region);
}

} // namespace reprisa
