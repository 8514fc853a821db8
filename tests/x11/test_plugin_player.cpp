#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using ::testing::HasSubstr;

namespace {

const QString kExamples = QDir::cleanPath(REPRISA_TEST_DATA "/../../examples");

std::size_t occurrences(const std::string& text, const std::string& fragment) {
    std::size_t count = 0;
    for (auto at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1)) {
        ++count;
    }
    return count;
}

// A copy of the player in a folder of its own, with plugins/ beside it
// (to_abs_path resolves links to the real file, so a link would not do).
void copy_player(const QTemporaryDir& program) {
    const QString binary = program.filePath("reprisa");
    ASSERT_TRUE(QFile::copy(REPRISA_BINARY_DIR "/src/reprisa", binary));
    QFile::setPermissions(binary, QFile::permissions(binary) | QFileDevice::ExeOwner);
}

// The player with the example plugin.
TEST(PluginPlayer, ExamplePluginSteersTheCommandLinePlayer) {
    QTemporaryDir program;
    ASSERT_TRUE(program.isValid());
    copy_player(program);
    const QDir source(kExamples + "/plugins/pass_tools");
    for (const QString& name : source.entryList(QDir::Files)) {
        reprisa::test::write_file(program.filePath("plugins/pass_tools/" + name),
                                  reprisa::test::read_file(source.filePath(name)));
    }

    std::string output;
    const std::string command = "cd '" + program.path().toStdString() + "' && ./reprisa --verbose -rt 3 '" +
                                kExamples.toStdString() + "/pass_tools.json5' 2>&1";
    ASSERT_EQ(reprisa::test::run_command(command, &output), 0) << output;

    EXPECT_THAT(output, HasSubstr("Discovered Plugin ['pass_tools']"));
    EXPECT_THAT(output, HasSubstr("Registered functions: ['aim_next', 'every_second_pass']"));
    // print() of the plugin reaches the log; each pass aims 40 pixels further.
    for (const char* aim :
         {"pass_tools:1.0: next event goes to 400, 300", "pass_tools:1.0: next event goes to 440, 300",
          "pass_tools:1.0: next event goes to 480, 300"}) {
        EXPECT_THAT(output, HasSubstr(aim));
    }
    // The judge was true on the second pass only.
    EXPECT_EQ(occurrences(output, "['0.5%', '0.5%'] after"), 1u) << output;
    EXPECT_EQ(occurrences(output, "[error]"), 0u) << output;

    std::string location;
    ASSERT_EQ(reprisa::test::run_command("xdotool getmouselocation --shell", &location), 0);
    EXPECT_THAT(location, HasSubstr("X=480\nY=300\n"));
}

// The program turns high-DPI scaling on for itself, whatever the user's
// environment says; a plugin sees the same environment.
TEST(PluginPlayer, HighDpiScalingIsOnWhateverTheEnvironmentSays) {
    QTemporaryDir program;
    ASSERT_TRUE(program.isValid());
    copy_player(program);
    reprisa::test::write_file(program.filePath("plugins/probe/manifest.json5"),
                              "{name: 'probe', version: '1.0', entry: 'probe.lua', plugin_class: 'Probe'}");
    reprisa::test::write_file(program.filePath("plugins/probe/probe.lua"), R"(
local Probe = PluginInterface:extend()
function Probe:register_functions()
    return { show = function() print("scaling " .. tostring(os.getenv("QT_ENABLE_HIGHDPI_SCALING"))) end }
end
return { Probe = Probe }
)");
    reprisa::test::write_file(program.filePath("probe.json5"), "{scripts: [{type: 'custom', call: ['show']}]}");

    std::string output;
    const std::string command =
        "cd '" + program.path().toStdString() + "' && QT_ENABLE_HIGHDPI_SCALING=0 ./reprisa probe.json5 2>&1";
    ASSERT_EQ(reprisa::test::run_command(command, &output), 0) << output;
    EXPECT_THAT(output, HasSubstr("scaling 1")) << output;
}

} // namespace
