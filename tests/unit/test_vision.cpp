// The image search of the vision module on pictures made here: a noisy
// "screen" with a part of it as the anchor, scaled, masked, or absent.
#include "image/Vision.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace reprisa;

namespace {

std::uint32_t mix(std::uint32_t value) {
    value ^= value >> 16;
    value *= 0x7feb352dU;
    value ^= value >> 15;
    value *= 0x846ca68bU;
    return value ^ (value >> 16);
}

// Random colours in blocks of 4 pixels, so a reduced picture keeps a pattern.
ScreenImage noise(int width, int height, unsigned seed) {
    ScreenImage image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4), 1.0};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &image.bgra[(static_cast<std::size_t>(y) * width + x) * 4];
            const std::uint32_t colour = mix(seed * 2654435761U + static_cast<std::uint32_t>((y / 4) * 65599 + x / 4));
            p[0] = static_cast<std::uint8_t>(colour);
            p[1] = static_cast<std::uint8_t>(colour >> 8);
            p[2] = static_cast<std::uint8_t>(colour >> 16);
            p[3] = 255;
        }
    }
    return image;
}

ScreenImage crop(const ScreenImage& from, ScreenRect part) {
    ScreenImage out{part.width, part.height, {}, 1.0};
    for (int y = 0; y < part.height; ++y) {
        const auto* row = &from.bgra[(static_cast<std::size_t>(part.y + y) * from.width + part.x) * 4];
        out.bgra.insert(out.bgra.end(), row, row + part.width * 4);
    }
    return out;
}

// `anchor` copied into `picture` at x, y, each pixel `factor` times (nearest).
void paste(ScreenImage& picture, const ScreenImage& anchor, int x, int y, int factor_percent) {
    const int width = anchor.width * factor_percent / 100;
    const int height = anchor.height * factor_percent / 100;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const auto* from = &anchor.bgra[(static_cast<std::size_t>(row * 100 / factor_percent) * anchor.width +
                                             column * 100 / factor_percent) *
                                            4];
            std::copy(from, from + 4,
                      &picture.bgra[(static_cast<std::size_t>(y + row) * picture.width + x + column) * 4]);
        }
    }
}

TEST(Vision, FindsAPartOfAPictureWhereItIs) {
    const ScreenImage screen = noise(960, 540, 1);
    for (const ScreenRect part : {ScreenRect{517, 301, 64, 64}, ScreenRect{0, 0, 40, 30}, ScreenRect{950, 530, 10, 10},
                                  ScreenRect{3, 400, 200, 120}}) {
        const ImageMatch match = vision().find(screen, crop(screen, part), {});
        EXPECT_EQ(match.place.x, part.x);
        EXPECT_EQ(match.place.y, part.y);
        EXPECT_EQ(match.place.width, part.width);
        EXPECT_GT(match.score, 0.999);
        EXPECT_EQ(match.scale, 1.0);
    }
    // Gray: the same place.
    MatchRequest gray;
    gray.grayscale = true;
    EXPECT_EQ(vision().find(screen, crop(screen, {100, 200, 64, 64}), gray).place.x, 100);
}

TEST(Vision, AnAnchorDrawnLargerIsFoundAtItsScale) {
    ScreenImage screen = noise(960, 540, 2);
    const ScreenImage anchor = crop(noise(64, 64, 3), {0, 0, 64, 64});
    paste(screen, anchor, 301, 123, 150);
    MatchRequest request;
    request.scales = {1.0, 1.5};
    const ImageMatch match = vision().find(screen, anchor, request);
    EXPECT_EQ(match.scale, 1.5);
    EXPECT_NEAR(match.place.x, 301, 1);
    EXPECT_NEAR(match.place.y, 123, 1);
    EXPECT_EQ(match.place.width, 96);
    EXPECT_GT(match.score, 0.9);
    // At 1.0 alone it is not there.
    EXPECT_LT(vision().find(screen, anchor, {}).score, 0.9);
}

TEST(Vision, TransparentPixelsAreIgnoredAndAMissingAnchorScoresLow) {
    ScreenImage screen = noise(640, 480, 4);
    ScreenImage anchor = noise(48, 48, 5);
    paste(screen, anchor, 200, 100, 100);
    // A frame of 8 pixels differs on the screen; in the anchor it is transparent.
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 48; ++x) {
            if (x < 8 || y < 8 || x >= 40 || y >= 40) {
                anchor.bgra[(static_cast<std::size_t>(y) * 48 + x) * 4 + 3] = 0;
                anchor.bgra[(static_cast<std::size_t>(y) * 48 + x) * 4] ^= 0x80;
            }
        }
    }
    const ImageMatch match = vision().find(screen, anchor, {});
    EXPECT_EQ(match.place.x, 200);
    EXPECT_EQ(match.place.y, 100);
    EXPECT_GT(match.score, 0.99);

    const ImageMatch absent = vision().find(screen, noise(48, 48, 6), {});
    EXPECT_LT(absent.score, 0.7);
    EXPECT_EQ(vision().find(screen, noise(700, 20, 7), {}).score, -1) << "wider than the picture";
}

} // namespace
