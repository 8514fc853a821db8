// Pictures of the screen through the X11 desktop view, on the test's Xvfb
// (which offers MIT-SHM): what a window shows, the desktop's scale from
// Xft.dpi, and a capture kept as a PNG file.
#include "Util/Error.h"
#include "image/PngFile.h"
#include "input/DesktopView.h"
#include "input/Platform.h"

#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using namespace reprisa;

namespace {

// The pixel's blue, green, red and alpha as "#rrggbb/aa".
std::string at(const ScreenImage& image, int x, int y) {
    const std::uint8_t* p = image.bgra.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
    char text[16];
    std::snprintf(text, sizeof text, "#%02x%02x%02x/%02x", p[2], p[1], p[0], p[3]);
    return text;
}

class ScreenCapture : public ::testing::Test {
protected:
    void SetUp() override {
        connection = xcb_connect(nullptr, nullptr);
        ASSERT_EQ(xcb_connection_has_error(connection), 0);
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    }
    void TearDown() override { xcb_disconnect(connection); }

    // An unmanaged window of one colour (0xrrggbb on Xvfb's 24-bit visual).
    void show(int x, int y, int width, int height, std::uint32_t colour) {
        const std::uint32_t window = xcb_generate_id(connection);
        const std::uint32_t values[] = {colour, 1};
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(connection, window);
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        QThread::msleep(100);
    }

    void set_resources(const std::string& text) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(text.size()), text.data());
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }

    xcb_connection_t* connection = nullptr;
    std::uint32_t root = 0;
    std::shared_ptr<DesktopView> view = create_desktop_view();
};

TEST_F(ScreenCapture, ARegionHoldsWhatTheWindowsShowAndKeepsAsAPng) {
    show(100, 50, 40, 30, 0x3366cc);
    show(140, 50, 10, 30, 0xff8000);
    ASSERT_TRUE(view->sees_images());
    // Twice: the second reuses the shared segment, a larger third grows it.
    for (const int width : {60, 60, 200}) {
        const ScreenImage image = view->capture({90, 45, width, 40});
        ASSERT_EQ(image.width, width);
        ASSERT_EQ(image.height, 40);
        ASSERT_EQ(image.bgra.size(), static_cast<std::size_t>(width) * 40 * 4);
        EXPECT_EQ(at(image, 10, 5), "#3366cc/ff");
        EXPECT_EQ(at(image, 49, 34), "#3366cc/ff");
        EXPECT_EQ(at(image, 50, 5), "#ff8000/ff");
        EXPECT_NE(at(image, 9, 5), "#3366cc/ff") << "outside the window";
    }

    QTemporaryDir folder;
    ScreenImage image = view->capture({100, 50, 50, 30});
    image.scale = 1.25;
    const std::string path = folder.filePath("capture.png").toStdString();
    write_png(path, image);
    const ScreenImage back = read_png(path);
    EXPECT_EQ(back.bgra, image.bgra);
    EXPECT_DOUBLE_EQ(back.scale, 1.25);
}

TEST_F(ScreenCapture, ARegionOffTheScreenIsRefusedWithItsPlace) {
    const auto size = view->screen_size();
    for (const ScreenRect region :
         {ScreenRect{size.width - 10, 0, 11, 10}, ScreenRect{-1, 0, 10, 10}, ScreenRect{0, 0, 0, 10}}) {
        try {
            view->capture(region);
            ADD_FAILURE() << "captured " << region.x << ", " << region.y;
        } catch (const Error& error) {
            EXPECT_NE(std::string(error.what()).find("does not lie inside the screen"), std::string::npos)
                << error.what();
        }
    }
}

TEST_F(ScreenCapture, TheDesktopScaleIsXftDpiOver96) {
    struct Case {
        const char* resources;
        double scale;
    };
    const Case cases[] = {
        {"Xft.antialias:\t1\nXft.dpi:\t144\n", 1.5},
        {"Xft.dpi: 120", 1.25},
        {"Xft.dpi:\tlots\n", 1.0},
        {"Xft.dpi:\t100000\n", 1.0},
        {"*background: grey\n", 1.0},
    };
    for (const Case& c : cases) {
        set_resources(c.resources);
        EXPECT_DOUBLE_EQ(view->desktop_scale(), c.scale) << c.resources;
    }
    set_resources("");
}

} // namespace
