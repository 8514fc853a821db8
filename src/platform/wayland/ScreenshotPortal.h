#pragma once

#include "input/DesktopView.h"

#include <chrono>
#include <memory>
#include <string>

struct DBusConnection;

namespace reprisa::wayland {

// Pictures of the desktop through the Screenshot portal of xdg-desktop-portal
// (GNOME, KDE), on a private connection to the session bus. Each capture asks
// for a screenshot of the whole desktop without a dialog, reads the PNG the
// portal names and cuts the region out of it, brought to the compositor's
// logical pixels first. Not thread-safe: the caller holds its own lock.
class ScreenshotPortal {
public:
    // Null, with the reason in `why_not`, when there is no session bus or it
    // has no Screenshot portal.
    static std::unique_ptr<ScreenshotPortal> connect(std::string& why_not,
                                                     std::chrono::milliseconds timeout = std::chrono::seconds(5));
    ~ScreenshotPortal();
    ScreenshotPortal(const ScreenshotPortal&) = delete;
    ScreenshotPortal& operator=(const ScreenshotPortal&) = delete;

    // Throws reprisa::Error when the portal refuses (the user said no, the
    // backend failed), does not answer within the timeout, or names a file
    // that is no readable PNG.
    ScreenImage capture(const ScreenRect& region);

private:
    ScreenshotPortal() = default;
    DBusConnection* connection_ = nullptr;
    std::chrono::milliseconds timeout_{5000};
    unsigned requests_ = 0;
};

} // namespace reprisa::wayland
