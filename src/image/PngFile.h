#pragma once

#include "input/DesktopView.h"

#include <string>

namespace reprisa {

// The largest picture read, per side and in all: an anchor is part of a screen,
// and a file that declares more is refused by its header, before any decoding.
constexpr int kPngLongestSide = 16384;
constexpr long long kPngMostPixels = 8192LL * 8192;

// Writes `image` to `path` as an 8-bit RGBA PNG whose "reprisa-scale" text
// chunk holds image.scale, so a later search knows at which desktop scale it
// was taken. Throws reprisa::Error naming the path and the reason.
void write_png(const std::string& path, const ScreenImage& image);

// Reads a PNG of any colour type into BGRA rows, alpha kept (a transparent
// pixel is one a search ignores), and its scale from the "reprisa-scale" chunk
// (1.0 without one). Throws reprisa::Error naming the path and the value at
// fault: missing or unreadable, not a PNG, a declared size above the limits,
// a damaged stream.
ScreenImage read_png(const std::string& path);

} // namespace reprisa
