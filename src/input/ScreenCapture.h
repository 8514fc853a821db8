#pragma once

#include "input/DesktopView.h"

#include <cstddef>
#include <cstdint>

namespace reprisa {

// The most pixels one capture holds: a few 8K screens side by side. A region
// past it is refused before anything is allocated.
constexpr std::int64_t kMaxCapturePixels = std::int64_t(1) << 28;

// The bytes a capture of `region` takes, checked in 64 bits; throws
// reprisa::Error naming the region when it is empty or too large.
std::size_t capture_bytes(const ScreenRect& region);

// "x,y WxH", for messages.
std::string region_text(const ScreenRect& region);

// Where a system's pixels are finer than the desktop's positions (a Retina
// display, a Wayland output at scale 2), a capture is brought to the
// positions' grid, so a place found in the picture is the place to click.
// Each pixel of the result is the mean of the source pixels under it.
// `source` holds `width` x `height` BGRA pixels, `stride` bytes a row.
ScreenImage resample(const std::uint8_t* source, int width, int height, std::size_t stride, int to_width,
                     int to_height);

} // namespace reprisa
