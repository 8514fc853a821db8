#include "platform/macos/QuartzDesktopView.h"

#include "Util/Error.h"
#include "input/ScreenCapture.h"
#include "platform/macos/Quartz.h"

#include <cstdint>
#include <memory>

namespace reprisa::mac {

const char* const kNoScreenRecording =
    "Reprisa may not take pictures of the screen: allow it in System Settings > Privacy & Security > Screen "
    "Recording, then start it again";

namespace {

struct ImageRelease {
    void operator()(CGImageRef image) const { CGImageRelease(image); }
};
struct DataRelease {
    void operator()(CFDataRef data) const { CFRelease(data); }
};

} // namespace

ScreenImage QuartzDesktopView::capture(ScreenRect region) {
    if (!may_record_) {
        throw Error(kNoScreenRecording);
    }
    capture_bytes(region);
    const std::string where = " for the region " + region_text(region);
    const CGDirectDisplayID display = CGMainDisplayID();
    const CGRect bounds = CGDisplayBounds(display);
    const std::unique_ptr<CGImage, ImageRelease> picture(CGDisplayCreateImage(display));
    if (!picture) {
        throw Error("CGDisplayCreateImage gave no picture of the main display" + where);
    }
    const std::size_t width = CGImageGetWidth(picture.get());
    const std::size_t height = CGImageGetHeight(picture.get());
    const std::size_t stride = CGImageGetBytesPerRow(picture.get());
    const CGBitmapInfo info = CGImageGetBitmapInfo(picture.get());
    const std::unique_ptr<const __CFData, DataRelease> data(
        CGDataProviderCopyData(CGImageGetDataProvider(picture.get())));
    // Screens come as 32-bit pixels with the alpha byte first or skipped, in
    // either byte order; anything else is not guessed at.
    const std::uint32_t order = info & kCGBitmapByteOrderMask;
    const std::uint32_t alpha = info & kCGBitmapAlphaInfoMask;
    const bool alpha_first =
        alpha == kCGImageAlphaPremultipliedFirst || alpha == kCGImageAlphaFirst || alpha == kCGImageAlphaNoneSkipFirst;
    if (!data || CGImageGetBitsPerPixel(picture.get()) != 32 || !alpha_first ||
        (order != kCGBitmapByteOrder32Little && order != kCGBitmapByteOrder32Big) || width == 0 || height == 0 ||
        std::int64_t(width) * height > kMaxCapturePixels || stride < width * 4 ||
        std::uint64_t(CFDataGetLength(data.get())) < std::uint64_t(stride) * height || bounds.size.width <= 0 ||
        bounds.size.height <= 0) {
        throw Error("CGDisplayCreateImage gave a picture that cannot be read (" + std::to_string(width) + "x" +
                    std::to_string(height) + ", bitmap info " + std::to_string(info) + ")" + where);
    }
    // Points to the picture's pixels, in 64 bits.
    const double per_point_x = double(width) / bounds.size.width;
    const double per_point_y = double(height) / bounds.size.height;
    const auto left = static_cast<std::int64_t>((region.x - bounds.origin.x) * per_point_x);
    const auto top = static_cast<std::int64_t>((region.y - bounds.origin.y) * per_point_y);
    const auto right = static_cast<std::int64_t>((double(region.x) + region.width - bounds.origin.x) * per_point_x);
    const auto bottom = static_cast<std::int64_t>((double(region.y) + region.height - bounds.origin.y) * per_point_y);
    if (left < 0 || top < 0 || right > std::int64_t(width) || bottom > std::int64_t(height) || right <= left ||
        bottom <= top) {
        throw Error("The region " + region_text(region) + " is not on the main display");
    }
    const std::uint8_t* bytes = CFDataGetBytePtr(data.get()) + std::size_t(top) * stride + std::size_t(left) * 4;
    ScreenImage image = resample(bytes, static_cast<int>(right - left), static_cast<int>(bottom - top), stride,
                                 region.width, region.height);
    // Big-endian ARGB lies in memory as A, R, G, B; little-endian as B, G, R, A.
    for (std::size_t i = 0; i < image.bgra.size(); i += 4) {
        std::uint8_t* pixel = &image.bgra[i];
        if (order == kCGBitmapByteOrder32Big) {
            const std::uint8_t a = pixel[0], r = pixel[1], g = pixel[2], b = pixel[3];
            pixel[0] = b;
            pixel[1] = g;
            pixel[2] = r;
            pixel[3] = a;
        }
        pixel[3] = 255; // the screen is opaque; a skipped alpha byte holds anything
    }
    return image;
}

} // namespace reprisa::mac
