#pragma once

#include <chrono>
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

// The smallest rectangle holding every area; empty without areas.
Area desktop_union(const std::vector<Area>& areas);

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
