#include <gtest/gtest.h>

#include "platform/wayland/Compositor.h"

#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <string>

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
        // Past the ends of int the sum is taken in 64 bits, and the desktop cut to a sane size.
        {"one placed past INT_MAX",
         {{0, 0, 1920, 1080}, {INT_MAX - 100, 0, 1000, 1000}},
         {0, 0, kMaxDesktopSide, 1080}},
        {"one reaching past INT_MAX on both axes, listed first",
         {{INT_MAX - 100, INT_MAX - 100, 1000, 1000}, {0, 0, 1920, 1080}},
         {0, 0, kMaxDesktopSide, kMaxDesktopSide}},
        {"one from INT_MIN", {{INT_MIN, 0, 800, 600}, {0, 0, 800, 600}}, {INT_MIN, 0, kMaxDesktopSide, 600}},
        {"a side of 65535 is kept", {{0, 0, 65535, 100}}, {0, 0, 65535, 100}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(desktop_union(c.areas), c.expected) << c.name;
    }
}

// The keymap is read up to the size the compositor announced, never mapped:
// a file shorter than announced gives no keymap (and so the layout), not SIGBUS.
TEST(CompositorKeymap, IsReadWholeOrNotAtAll) {
    const std::string keymap = "xkb_keymap { };";
    struct Case {
        const char* name;
        std::string content;
        std::uint32_t announced;
        std::string expected;
    };
    const Case cases[] = {
        {"whole, with its NUL", keymap + '\0', std::uint32_t(keymap.size() + 1), keymap},
        {"longer than announced", keymap + '\0' + "rest", std::uint32_t(keymap.size() + 1), keymap},
        {"shorter than announced", keymap, 64 * 1024, ""},
        {"empty", "", 4096, ""},
    };
    for (const Case& c : cases) {
        const int fd = memfd_create("keymap", MFD_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, c.content.data(), c.content.size()), ssize_t(c.content.size()));
        EXPECT_EQ(read_keymap_text(fd, c.announced), c.expected) << c.name;
        close(fd);
    }
    // A pipe would block a read until its writer wrote the announced size.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    EXPECT_EQ(read_keymap_text(ends[0], 4096), "");
    close(ends[0]);
    close(ends[1]);
}

} // namespace
} // namespace reprisa::wayland
