#pragma once

#include "input/DesktopView.h"

namespace reprisa::win32 {

// A picture of `region` of the screen, copied with BitBlt from the screen's
// device context and read back with GetDIBits. In a DPI-aware process (the
// program makes itself one at start) the region is in the screen's own
// pixels, as playback's positions are. Throws reprisa::Error saying which
// step the system refused. Any thread.
ScreenImage capture_screen(const ScreenRect& region);

// The system's DPI as a scale: 96 is 1.0, 144 is 1.5.
double screen_scale();

} // namespace reprisa::win32
