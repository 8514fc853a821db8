#include <gtest/gtest.h>

#include "platform/evdev/EvdevListener.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <fstream>
#include <sys/stat.h>

namespace reprisa {
namespace {

// This machine has no input devices: the kernel's side runs in the guest
// tests. Here the listener meets nodes that are no devices, a folder that
// appears late, and its own end while its threads wait.
TEST(EvdevListener, WaitsForItsFolderSkipsWhatIsNoDeviceAndStopsWhenDestroyed) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const std::string folder = root.path().toStdString() + "/input";
    {
        EvdevListener listener(1920, 1080, "us", folder);
        listener.start_key_watch({[](const ListenerKey&) {}, [](const ListenerKey&) {}}, {"f9"});
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        std::ofstream(folder + "/event0") << "not a device";
        listener.start_mouse(
            {[](double, double) {}, [](double, double, ListenerButton, bool) {}, [](double, double, int, int) {}});
        std::ofstream(folder + "/event1") << "nor this";
    }
    SUCCEED();
}

// A reader of kernel input cannot keep one key from the others without
// taking the whole device: the hotkeys stay shared, and the log says so once.
TEST(EvdevListener, SaysOnceThatTheHotkeysAreShared) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    auto log = test::capture_log();
    EvdevListener listener(1920, 1080, "us", root.path().toStdString());
    listener.keep_hotkeys({});
    EXPECT_EQ(log->count("hotkeys also reach the focused application"), 0u);
    listener.keep_hotkeys({"f6", "f9"});
    listener.keep_hotkeys({"f9"});
    EXPECT_EQ(log->count("hotkeys also reach the focused application"), 1u);
}

} // namespace
} // namespace reprisa
