#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

using reprisa::test::run_command;
using reprisa::test::write_file;

namespace {

// The window takes --backend (and --screen, --layout) from its command line,
// else Backend from its config.ini, else chooses at start. Run from a copy of
// the programs, so that config.ini lies in a folder of the test's own. These
// machines have no /dev/uinput: a window on uinput gets as far as opening it,
// then falls back when config.ini named it, and fails on standard error when
// the command line did.
TEST(WindowBackend, FromTheCommandLineElseConfigIniElseTheSession) {
    struct Case {
        const char* name;
        const char* config; // Backend's line, or none
        const char* arguments;
        int status; // 124: the window was still open when the test closed it
        std::string line;
        std::string error = {}; // on standard error
    };
    const Case cases[] = {
        // No /dev/uinput here: the window opens on the session's backend.
        {"kept in config.ini but not served", "Backend=uinput", "", 124, "config.ini: Backend=uinput cannot be used ("},
        {"named but not served", nullptr, "--backend uinput", 1, "Input backend: uinput, since --backend uinput",
         "error: "},
        {"the command line wins", "Backend=uinput", "--backend x11", 124, "Input backend: x11, since --backend x11"},
        {"with its size and layout", nullptr, "--backend uinput --screen 800x600 --layout de", 1,
         "Typed text uses the keyboard layout 'de' from --layout"},
        {"no backend in config.ini", "Backend=wayland", "", 124,
         "config.ini: Backend 'wayland' is none of x11 and uinput; the backend is chosen at start"},
        {"an unknown backend", nullptr, "--backend wayland", 2, "argument --backend: invalid choice: 'wayland'",
         "error: argument --backend"},
        {"a run count still needs a script", nullptr, "-rt 3", 2, "the following arguments are required: scripts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        for (const char* program : {"reprisa", "reprisa-window"}) {
            ASSERT_TRUE(QFile::copy(QStringLiteral(REPRISA_BINARY_DIR "/src/") + program, folder.filePath(program)));
        }
        if (c.config != nullptr) {
            write_file(folder.filePath("config.ini"), std::string("[Config]\n") + c.config + "\n");
        }
        std::string output;
        const int status = run_command("cd '" + folder.path().toStdString() +
                                           "' && env -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE QT_QPA_PLATFORM=offscreen "
                                           "REPRISA_DATA_ROOT='" REPRISA_BINARY_DIR "' timeout 5 ./reprisa " +
                                           c.arguments + " 2>stderr",
                                       &output);
        const std::string error = reprisa::test::read_file(folder.filePath("stderr"));
        output += error;
        EXPECT_EQ(status, c.status) << output;
        EXPECT_NE(output.find(c.line), std::string::npos) << output;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

} // namespace
