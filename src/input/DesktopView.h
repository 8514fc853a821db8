#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace reprisa {

// One top-level window as the window manager lists it. The geometry is the
// client area without the manager's frame, in screen pixels, so an event
// position inside it does not depend on the frame's size.
struct WindowInfo {
    std::uint64_t id = 0;
    std::string title;
    std::string class_name;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool active = false;
};

// A rectangle of the desktop in pixels.
struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// A picture of part of the desktop: rows top to bottom, four bytes a pixel in
// the order blue, green, red, alpha (255 on a capture).
struct ScreenImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgra;
    // The desktop's scale when the picture was taken: 1.0 is 100 %.
    double scale = 1.0;
};

struct Rgb {
    unsigned char red = 0;
    unsigned char green = 0;
    unsigned char blue = 0;
    bool operator==(const Rgb&) const = default;
};

// "#rrggbb", lower case.
std::string rgb_text(Rgb colour);

// What plugins may look at on the desktop, as a backend sees it. The runner
// that plays asks on its thread, and the window's recording on the GUI thread
// (a stopped runner may still be finishing), so backends take calls from any
// thread. It reaches the system only when first asked, so a run that never
// looks costs nothing. A backend that cannot
// see windows or pixels says so through sees_windows() and sees_pixels(); the
// functions behind a false answer give nothing.
class DesktopView {
public:
    virtual ~DesktopView() = default;

    virtual bool sees_windows() = 0;
    virtual bool sees_pixels() = 0;

    // Top-level windows, bottom to top in stacking order where the system says.
    virtual std::vector<WindowInfo> windows() = 0;
    // None when no window has the focus.
    virtual std::optional<WindowInfo> active_window();
    // Asks the window manager to bring the window to the front and give it the
    // focus; false when no such window is listed.
    virtual bool activate(std::uint64_t id) = 0;
    // The colour of a pixel of the screen; the caller keeps it inside screen_size().
    virtual Rgb pixel(int x, int y) = 0;
    struct Size {
        int width = 0;
        int height = 0;
    };
    virtual Size screen_size() = 0;
    // Whether capture() can take pictures of the screen.
    virtual bool sees_images() { return false; }
    // A picture of `region`, which the caller keeps inside screen_size().
    // Throws reprisa::Error saying why when the system gives none.
    virtual ScreenImage capture(ScreenRect region);
    // The same into `image`, whose memory is reused where the backend can: a
    // wait that looks ten times a second does not fault in a new screen's
    // worth of pages each time.
    virtual void capture_into(ScreenRect region, ScreenImage& image) { image = capture(region); }
    // The desktop's scale now: 1.0 is 100 %, 1.5 is 150 %.
    virtual double desktop_scale() { return 1.0; }
};

// For backends that see neither windows nor pixels (yet).
class UnavailableDesktopView : public DesktopView {
public:
    bool sees_windows() override { return false; }
    bool sees_pixels() override { return false; }
    std::vector<WindowInfo> windows() override { return {}; }
    bool activate(std::uint64_t) override { return false; }
    Rgb pixel(int, int) override { return {}; }
    Size screen_size() override { return {}; }
};

} // namespace reprisa
