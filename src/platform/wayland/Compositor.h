#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace reprisa::wayland {

// A rectangle of the desktop in the compositor's logical pixels, the space its
// pointer moves in.
struct Area {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Area& other) const = default;
};

// What wl_output (and xdg-output, where the compositor offers it) says of one
// output.
struct OutputReport {
    int x = 0; // wl_output.geometry: the position in the compositor's space
    int y = 0;
    int transform = 0;  // wl_output.transform; odd values turn it a quarter
    int mode_width = 0; // the current mode, in the output's own pixels
    int mode_height = 0;
    int scale = 1;
    std::optional<Area> logical; // xdg-output's position and size, which also know fractional scales
};

// The output's area in logical pixels: xdg-output's when given, else the mode
// turned by the transform and divided by the scale.
Area logical_area(const OutputReport& output);

// The largest side of a desktop that is believed.
constexpr int kMaxDesktopSide = 65535;

// The smallest rectangle holding every area, found in 64 bits and cut to
// kMaxDesktopSide a side (with a warning); empty without areas.
Area desktop_union(const std::vector<Area>& areas);

// The keymap text a compositor passed as `fd`, announced as `size` bytes. It is
// read, not mapped: a file shorter than announced would fault on the mapping's
// pages past its end. Empty, with a warning, when the file is shorter or cannot
// be read; the caller closes `fd`.
std::string read_keymap_text(int fd, std::uint32_t size);

// What one look at the compositor named by WAYLAND_DISPLAY found.
struct CompositorProbe {
    bool reached = false;
    std::string why; // how it was reached or why not, for the log
    std::vector<Area> outputs;
    Area desktop;       // their union; empty when there is no output
    std::string keymap; // the XKB keymap text of the first keyboard; empty when none was offered
    std::string socket; // the WAYLAND_DISPLAY it connected to
};

// Connects to the compositor, reads its outputs and the first seat's keymap,
// and disconnects. Runs on the calling thread and waits at most `timeout` for
// the compositor's answers; never throws.
CompositorProbe probe_compositor(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

} // namespace reprisa::wayland
