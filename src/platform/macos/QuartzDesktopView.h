#pragma once

#include "input/DesktopView.h"

namespace reprisa::mac {

// Said once at start when the Screen Recording right is missing.
extern const char* const kNoScreenRecording;

// Pictures of the main display through CGDisplayCreateImage. Windows and
// pixels are not seen yet. A region is in points, as playback's positions
// are; on a Retina display the picture's pixels (two a point each way) are
// brought to that grid, so a place found in the picture is the place to
// click, and a window looks as large at every display scale: the scale is 1.
// Any thread: it keeps no state but the right checked when it was made.
class QuartzDesktopView final : public UnavailableDesktopView {
public:
    // `may_record`: whether the process has the Screen Recording right.
    explicit QuartzDesktopView(bool may_record) : may_record_(may_record) {}

    bool sees_images() override { return may_record_; }
    ScreenImage capture(ScreenRect region) override;

private:
    const bool may_record_;
};

} // namespace reprisa::mac
