#include <gtest/gtest.h>

#include "platform/evdev/EvdevListener.h"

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

} // namespace
} // namespace reprisa
