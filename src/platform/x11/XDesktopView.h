#pragma once

#include "input/DesktopView.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace reprisa {

// Windows through the window manager's EWMH properties and pixels through
// GetImage (MIT-SHM's where it can), on an XCB connection of its own opened at the first question.
// Every public call holds mutex_, which guards all the fields.
class XDesktopView final : public DesktopView {
public:
    XDesktopView() = default;
    ~XDesktopView() override;
    XDesktopView(const XDesktopView&) = delete;
    XDesktopView& operator=(const XDesktopView&) = delete;

    bool sees_windows() override { return true; }
    bool sees_pixels() override { return true; }
    std::vector<WindowInfo> windows() override;
    bool activate(std::uint64_t id) override;
    Rgb pixel(int x, int y) override;
    Size screen_size() override;
    bool sees_images() override { return true; }
    ScreenImage capture(ScreenRect region) override;
    // Xft.dpi of the root's resources over 96, the scale desktops and toolkits
    // set on X11; 1.0 without one.
    double desktop_scale() override;

private:
    // Opens the connection and reads what stays fixed; throws when the display
    // cannot be reached or the connection broke.
    void connect();
    std::vector<std::uint32_t> client_list();
    // The region's pixels through a shared-memory segment; false when the
    // server refused, which turns shared memory off for this connection.
    bool capture_shared(ScreenRect region, ScreenImage& image);
    void capture_plain(ScreenRect region, ScreenImage& image);
    void to_bgra(const std::uint8_t* data, std::size_t length, ScreenRect region, ScreenImage& image) const;
    void release_segment();
    std::uint32_t active_id();
    std::uint32_t window_property(std::uint32_t atom);

    std::mutex mutex_;
    xcb_connection_t* connection_ = nullptr;
    std::string display_name_;
    std::uint32_t root_ = 0;
    int width_ = 0;
    int height_ = 0;
    // How a pixel of the root's visual is laid out in an image.
    int bits_per_pixel_ = 32;
    bool msb_first_ = false;
    std::uint32_t red_mask_ = 0xff0000;
    std::uint32_t green_mask_ = 0xff00;
    std::uint32_t blue_mask_ = 0xff;
    std::uint32_t client_list_ = 0;
    std::uint32_t active_window_ = 0;
    std::uint32_t net_wm_name_ = 0;
    std::uint32_t utf8_string_ = 0;
    // MIT-SHM where the server offers it and shares our memory (not over a
    // network): one segment, grown as captures need, attached on both sides.
    bool shm_ = false;
    std::uint32_t segment_ = 0;
    int segment_id_ = -1;
    std::uint8_t* segment_memory_ = nullptr;
    std::size_t segment_size_ = 0;
};

} // namespace reprisa
