// Screen pictures of the macOS layer, against the stand-in of Quartz: points
// to pixels on a Retina display, both byte orders, and the Screen Recording
// right checked at start.
#include "Util/Error.h"
#include "input/DesktopView.h"
#include "input/Platform.h"
#include "platform/fake/FakeQuartz.h"
#include "platform/macos/QuartzDesktopView.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace reprisa::mac {
namespace {

using fake::FakeQuartz;

// A display of 1440x900 points whose picture has `per_point` pixels a point
// each way; pixel (x, y) holds blue x, green y, red x + y (mod 256) and an
// alpha byte of 0, laid out in the given byte order.
void fill_screen(FakeQuartz& quartz, int per_point, CGBitmapInfo order) {
    std::lock_guard lock(quartz.mutex);
    quartz.screen_width = 1440 * per_point;
    quartz.screen_height = 900 * per_point;
    quartz.screen_stride = std::size_t(quartz.screen_width) * 4 + 64; // rows padded, as the system pads them
    quartz.screen_info = order | kCGImageAlphaNoneSkipFirst;
    quartz.screen.assign(quartz.screen_stride * quartz.screen_height, 0);
    for (int y = 0; y < quartz.screen_height; ++y) {
        for (int x = 0; x < quartz.screen_width; ++x) {
            std::uint8_t* pixel = &quartz.screen[std::size_t(y) * quartz.screen_stride + std::size_t(x) * 4];
            const std::uint8_t b = x & 0xff, g = y & 0xff, r = (x + y) & 0xff;
            if (order == kCGBitmapByteOrder32Big) {
                pixel[1] = r, pixel[2] = g, pixel[3] = b;
            } else {
                pixel[0] = b, pixel[1] = g, pixel[2] = r;
            }
        }
    }
}

struct CaptureCase {
    int per_point;
    CGBitmapInfo order;
    const char* what;
};

class MacCapture : public ::testing::TestWithParam<CaptureCase> {
protected:
    void SetUp() override { quartz.reset(); }
    void TearDown() override { EXPECT_EQ(quartz.images_alive, 0) << "a picture was not released"; }
    FakeQuartz& quartz = FakeQuartz::get();
};

// A region in points gives one opaque pixel a point: at one pixel a point the
// display's own, at two the mean of the four under it.
TEST_P(MacCapture, RegionInPointsGivesOnePixelAPoint) {
    const CaptureCase c = GetParam();
    fill_screen(quartz, c.per_point, c.order);
    const auto view = configure_input({}).create_desktop_view();
    ASSERT_TRUE(view->sees_images());
    EXPECT_EQ(view->desktop_scale(), 1.0);
    const ScreenRect region{100, 60, 7, 5};
    const ScreenImage image = view->capture(region);
    ASSERT_EQ(image.width, 7);
    ASSERT_EQ(image.height, 5);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) {
            // The mean of pixels px..px+n-1 is px + (n-1)/2, rounded half up.
            const int n = c.per_point;
            const int px = (region.x + x) * n;
            const int py = (region.y + y) * n;
            const int blue = (px + (n - 1) / 2.0) + 0.5;
            const int green = (py + (n - 1) / 2.0) + 0.5;
            const int red = (px + py + (n - 1)) + 0.5;
            const std::uint8_t* pixel = &image.bgra[(std::size_t(y) * 7 + x) * 4];
            ASSERT_EQ(pixel[0], blue & 0xff) << c.what << " at " << x << "," << y;
            ASSERT_EQ(pixel[1], green & 0xff) << c.what << " at " << x << "," << y;
            ASSERT_EQ(pixel[2], red & 0xff) << c.what << " at " << x << "," << y;
            ASSERT_EQ(pixel[3], 255) << c.what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Displays, MacCapture,
                         ::testing::Values(CaptureCase{1, kCGBitmapByteOrder32Little, "1x, little-endian"},
                                           CaptureCase{1, kCGBitmapByteOrder32Big, "1x, big-endian"},
                                           CaptureCase{2, kCGBitmapByteOrder32Little, "Retina, little-endian"}));

TEST_F(MacCapture, RegionOffTheDisplayOrNoPictureIsAnError) {
    fill_screen(quartz, 1, kCGBitmapByteOrder32Little);
    const auto view = configure_input({}).create_desktop_view();
    EXPECT_THROW(view->capture({1400, 0, 41, 10}), Error);
    EXPECT_THROW(view->capture({0, 0, 0, 10}), Error);
    {
        std::lock_guard lock(quartz.mutex);
        quartz.screen.clear();
    }
    EXPECT_THROW(view->capture({0, 0, 10, 10}), Error);
}

// Without Screen Recording the system would give the desktop's background
// alone: one ERROR at start names the pane, and no picture is taken.
TEST_F(MacCapture, MissingScreenRecordingIsSaidOnceAtStart) {
    auto log = test::capture_log();
    fill_screen(quartz, 1, kCGBitmapByteOrder32Little);
    {
        std::lock_guard lock(quartz.mutex);
        quartz.screen_access = false;
    }
    const auto view = configure_input({}).create_desktop_view();
    EXPECT_FALSE(view->sees_images());
    for (int i = 0; i < 2; ++i) {
        try {
            view->capture({0, 0, 10, 10});
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            EXPECT_STREQ(error.what(), kNoScreenRecording);
        }
    }
    EXPECT_EQ(log->lines_starting("ERROR").size(), 1u);
    EXPECT_EQ(log->count("System Settings > Privacy & Security > Screen Recording"), 1u);
}

} // namespace
} // namespace reprisa::mac
