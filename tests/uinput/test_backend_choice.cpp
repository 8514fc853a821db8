// The backend chosen at start is a value of its own: what one choice decided
// (the uinput backend's desktop size) stays with it whatever is chosen next.
#include "input/Platform.h"

#include <gtest/gtest.h>

#include <utility>

namespace reprisa {
namespace {

TEST(BackendChoice, EachBackendKeepsWhatItsChoiceDecided) {
    InputOptions kernel;
    kernel.backend = BackendKind::uinput;
    kernel.backend_source = "config.ini Backend=uinput";
    kernel.screen_width = 800;
    kernel.screen_height = 600;
    kernel.layout = "us";
    const Backend uinput = configure_input(kernel);

    InputOptions x;
    x.backend = BackendKind::x11;
    const Backend x11 = configure_input(x);

    EXPECT_EQ(uinput.kind, BackendKind::uinput);
    EXPECT_EQ(uinput.reason, "config.ini Backend=uinput");
    EXPECT_EQ(uinput.recording_desktop_size, std::make_pair(800, 600));
    EXPECT_EQ(x11.kind, BackendKind::x11);
    EXPECT_EQ(x11.reason, "--backend x11");
    EXPECT_FALSE(x11.recording_desktop_size);
    for (const Backend* backend : {&uinput, &x11}) {
        EXPECT_TRUE(backend->create_input_synthesizer && backend->create_input_listener &&
                    backend->create_desktop_view && backend->recording_input_problem);
    }
}

TEST(BackendChoice, ABackendOfAnotherSystemIsRefused) {
    for (const BackendKind kind : {BackendKind::windows, BackendKind::macos}) {
        InputOptions options;
        options.backend = kind;
        EXPECT_THROW(configure_input(options), InputOptionError) << backend_name(kind);
    }
    for (const BackendKind kind : kBackendKinds) {
        EXPECT_EQ(backend_named(backend_name(kind)), kind);
    }
    EXPECT_FALSE(backend_named("wayland"));
}

} // namespace
} // namespace reprisa
