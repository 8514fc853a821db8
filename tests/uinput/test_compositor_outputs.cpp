#include <gtest/gtest.h>

#include "platform/wayland/Compositor.h"

namespace reprisa::wayland {
namespace {

// An output's logical area: xdg-output's where given (it knows fractional
// scales), else the current mode turned by the transform and divided by the scale.
TEST(CompositorOutputs, EachOutputInLogicalPixels) {
    struct Case {
        const char* name;
        OutputReport output;
        Area expected;
    };
    const Case cases[] = {
        {"plain", {0, 0, 0, 1920, 1080, 1, {}}, {0, 0, 1920, 1080}},
        {"scale 2", {1920, 0, 0, 3840, 2160, 2, {}}, {1920, 0, 1920, 1080}},
        {"turned 90", {0, 0, 1, 1920, 1080, 1, {}}, {0, 0, 1080, 1920}},
        {"flipped and turned 270", {0, 0, 7, 2560, 1440, 2, {}}, {0, 0, 720, 1280}},
        {"scale 1.5 from xdg-output", {0, 0, 0, 2880, 1620, 2, Area{0, 0, 1920, 1080}}, {0, 0, 1920, 1080}},
        {"an empty xdg-output size is not believed", {0, 0, 0, 1024, 768, 1, Area{5, 5, 0, 0}}, {0, 0, 1024, 768}},
        {"scale 0 counts as 1", {0, 0, 0, 800, 600, 0, {}}, {0, 0, 800, 600}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(logical_area(c.output), c.expected) << c.name;
    }
}

TEST(CompositorOutputs, TheDesktopIsTheirBoundingBox) {
    struct Case {
        const char* name;
        std::vector<Area> areas;
        Area expected;
    };
    const Case cases[] = {
        {"none", {}, {}},
        {"one", {{0, 0, 1920, 1080}}, {0, 0, 1920, 1080}},
        {"side by side, unequal heights", {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}}, {0, 0, 3200, 1080}},
        {"one left of and above the origin",
         {{0, 0, 1920, 1080}, {-1280, -200, 1280, 1024}},
         {-1280, -200, 3200, 1280}},
        {"stacked with a gap", {{0, 0, 800, 600}, {0, 700, 800, 600}}, {0, 0, 800, 1300}},
        {"an output without a mode is left out", {{0, 0, 0, 0}, {100, 100, 800, 600}}, {100, 100, 800, 600}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(desktop_union(c.areas), c.expected) << c.name;
    }
}

} // namespace
} // namespace reprisa::wayland
