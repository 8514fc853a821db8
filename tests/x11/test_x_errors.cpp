// A request the X server refuses: one ERROR naming the display, the error and
// the request, and the run is asked to stop; Xlib's own handler would print to
// stderr and end the process without a record.
#include "support/TestSupport.h"

#include "platform/x11/XConnectionLoss.h"
#include "Util/StopSignals.h"

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <atomic>

namespace {

TEST(XRequestErrors, AreLoggedOnceWithTheDisplayAndStopTheRun) {
    auto log = reprisa::test::capture_log();
    std::atomic<int> stops{0};
    reprisa::watch_for_lost_display();
    reprisa::watch_stop_failures([&] { ++stops; });

    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    int opcode = 0, first_event = 0, first_error = 0;
    ASSERT_TRUE(XQueryExtension(display, "XTEST", &opcode, &first_event, &first_error));
    reprisa::name_x_extension(opcode, "XTEST");

    // Key code 1 lies below every server's smallest key code: BadValue.
    XTestFakeKeyEvent(display, 1, True, 0);
    XTestFakeKeyEvent(display, 1, False, 0);
    XSync(display, False);
    // The connection is still usable afterwards.
    EXPECT_NE(XDefaultRootWindow(display), 0u);
    XSync(display, False);
    XCloseDisplay(display);
    reprisa::stop_watching_signals();

    EXPECT_EQ(stops.load(), 1);
    const auto errors = log->lines_starting("ERROR");
    ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(log->lines());
    EXPECT_NE(errors[0].find("display '" + reprisa::test::xvfb_display()), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("XTEST request 2"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("BadValue"), std::string::npos) << errors[0];
}

} // namespace
