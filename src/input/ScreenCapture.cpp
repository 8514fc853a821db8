#include "input/ScreenCapture.h"

#include "Util/Error.h"

#include <algorithm>
#include <string>
#include <vector>

namespace reprisa {

std::string region_text(const ScreenRect& region) {
    return std::to_string(region.x) + "," + std::to_string(region.y) + " " + std::to_string(region.width) + "x" +
           std::to_string(region.height);
}

std::size_t capture_bytes(const ScreenRect& region) {
    const std::int64_t pixels = std::int64_t(region.width) * region.height;
    if (region.width <= 0 || region.height <= 0) {
        throw Error("Cannot capture the empty region " + region_text(region));
    }
    if (pixels > kMaxCapturePixels) {
        throw Error("Cannot capture the region " + region_text(region) + ": more than " +
                    std::to_string(kMaxCapturePixels) + " pixels");
    }
    return static_cast<std::size_t>(pixels) * 4;
}

ScreenImage resample(const std::uint8_t* source, int width, int height, std::size_t stride, int to_width,
                     int to_height) {
    ScreenImage image;
    image.width = to_width;
    image.height = to_height;
    image.bgra.resize(capture_bytes({0, 0, to_width, to_height}));
    if (width == to_width && height == to_height) {
        for (int y = 0; y < height; ++y) {
            std::copy_n(source + std::size_t(y) * stride, std::size_t(width) * 4,
                        image.bgra.data() + std::size_t(y) * width * 4);
        }
        return image;
    }
    // Each target pixel covers source pixels [start, end) along each axis;
    // the bounds are worked out in 64 bits and always hold one pixel.
    const auto span = [](int index, int from, int to) {
        const auto start = static_cast<int>(std::int64_t(index) * from / to);
        const auto end = static_cast<int>((std::int64_t(index) + 1) * from / to);
        return std::pair{start, std::max(end, start + 1)};
    };
    std::uint8_t* out = image.bgra.data();
    for (int y = 0; y < to_height; ++y) {
        const auto [top, bottom] = span(y, height, to_height);
        for (int x = 0; x < to_width; ++x) {
            const auto [left, right] = span(x, width, to_width);
            std::uint64_t sums[4] = {0, 0, 0, 0};
            for (int row = top; row < std::min(bottom, height); ++row) {
                const std::uint8_t* pixel = source + std::size_t(row) * stride + std::size_t(left) * 4;
                for (int column = left; column < std::min(right, width); ++column, pixel += 4) {
                    for (int channel = 0; channel < 4; ++channel) {
                        sums[channel] += pixel[channel];
                    }
                }
            }
            const std::uint64_t count =
                std::uint64_t(std::min(bottom, height) - top) * std::uint64_t(std::min(right, width) - left);
            for (int channel = 0; channel < 4; ++channel) {
                *out++ = static_cast<std::uint8_t>((sums[channel] + count / 2) / std::max<std::uint64_t>(count, 1));
            }
        }
    }
    return image;
}

} // namespace reprisa
