// What reprisa-record checks before it listens through /dev/input: some
// keyboard or mouse there must be readable. This machine has none, so the
// folders here hold what is not a device; the guest tests read real ones.
#include "platform/linux/InputDevices.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace reprisa {
namespace {

TEST(InputDevices, NoReadableKeyboardOrMouseNamesWhatWasFoundAndTheFix) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const std::string base = root.path().toStdString();
    ASSERT_EQ(mkdir((base + "/empty").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((base + "/others").c_str(), 0755), 0);
    std::ofstream(base + "/others/event0") << "not a device";
    ASSERT_EQ(mkfifo((base + "/others/event1").c_str(), 0600), 0);
    std::ofstream(base + "/others/mouse0") << "not an event node: not counted";
    ASSERT_EQ(mkdir((base + "/locked").c_str(), 0755), 0);
    std::ofstream(base + "/locked/event0") << "unreadable";
    chmod((base + "/locked/event0").c_str(), 0);

    struct Case {
        std::string folder;
        std::string found;
    };
    const Case cases[] = {
        {base + "/missing", base + "/missing cannot be read (No such file or directory)"},
        {base + "/empty", "there is no event device there"},
        {base + "/others", "2 event devices, none of them a readable keyboard or mouse"},
        // Root reads through permissions.
        {base + "/locked",
         geteuid() == 0 ? "1 event device, none of them"
                        : "1 event device, 1 of them unreadable (" + base + "/locked/event0: Permission denied)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string problem = input_devices_problem(c.folder);
        EXPECT_EQ(problem.rfind("No keyboard or mouse to record from: looked for one that can be read among " +
                                    c.folder + "/event*, and ",
                                0),
                  0u)
            << problem;
        EXPECT_NE(problem.find(c.found), std::string::npos) << problem;
        EXPECT_NE(problem.find("('sudo usermod -aG input $USER', then log in again), or run as root"),
                  std::string::npos)
            << problem;
    }
}

} // namespace
} // namespace reprisa
