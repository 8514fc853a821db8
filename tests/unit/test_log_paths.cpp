#include "Util/FileNames.h"
#include "Util/Log.h"
#include "Util/Paths.h"
#include "Util/ProgramFolder.h"
#include "support/ProcessState.h"
#include "support/TestSupport.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <optional>
#include <utility>
#include <string>
#include <unistd.h>

using namespace reprisa;

namespace {

QStringList log_files(const QString& folder) {
    return QDir(folder + "/logs").entryList({"*.log"}, QDir::Files, QDir::Name);
}

// Sends descriptor 1 (or `descriptor`) to a file while alive.
class StdoutToFile {
public:
    explicit StdoutToFile(const QString& path, int descriptor = STDOUT_FILENO) : descriptor_(descriptor) {
        std::fflush(nullptr);
        saved_ = dup(descriptor_);
        const int fd = open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, descriptor_);
        close(fd);
    }
    ~StdoutToFile() {
        std::fflush(nullptr);
        dup2(saved_, descriptor_);
        close(saved_);
    }

private:
    int descriptor_;
    int saved_;
};

} // namespace

TEST(PathsTest, ProgramFolderResolvesLinksAndDataRootIsTheWorkingDirectory) {
    QTemporaryDir root;
    const test::ProcessState saved; // put back before `root` goes
    ASSERT_TRUE(root.isValid());
    QDir().mkpath(root.filePath("opt/app"));
    QDir().mkpath(root.filePath("usr/local/bin"));
    test::write_file(root.filePath("opt/app/prog"), "");
    ASSERT_TRUE(QFile::link(root.filePath("opt/app/prog"), root.filePath("usr/local/bin/prog")));
    const QString real_root = QDir(root.path()).canonicalPath();

    set_program_path(root.filePath("usr/local/bin/prog"));
    EXPECT_EQ(to_abs_path({"config.ini"}), real_root + "/opt/app/config.ini");
    EXPECT_EQ(to_abs_path(), real_root + "/opt/app");

    // A bare name is taken from the working directory.
    QDir::setCurrent(root.filePath("opt/app"));
    set_program_path("prog");
    EXPECT_EQ(to_abs_path({"logs", "x.log"}), real_root + "/opt/app/logs/x.log");

    QDir::setCurrent(root.filePath("usr"));
    EXPECT_EQ(get_assets_path({"sounds", "end.wav"}), QDir::currentPath() + "/assets/sounds/end.wav");
    qputenv("REPRISA_DATA_ROOT", "/srv/reprisa");
    EXPECT_EQ(get_assets_path({"i18n"}), "/srv/reprisa/assets/i18n");
}

// A file name is bytes: whatever they are, they come back unchanged, and
// valid UTF-8 reads as the text it is.
TEST(FileNamesTest, NamesKeepTheirExactBytes) {
    const std::string cases[] = {
        "plain.json5",
        "中文.json5",
        "\xF0\x9F\x98\x80.json5", // valid
        "\xFF.json5",
        "a\x80z",
        "\xC0\x80", // stray byte, lone continuation, overlong
        "\xED\xA0\x80",
        "\xE4\xB8",
        "\xF4\x90\x80\x80", // surrogate, cut short, past U+10FFFF
        "\xE4\xB8\xFF\xE4\xB8\xAD",
        ":x.json5",
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes);
        const QString name = file_name_from_bytes(bytes);
        EXPECT_EQ(file_system_path(name).native(), bytes);
        if (QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())).isValidUtf8()) {
            EXPECT_EQ(name, QString::fromStdString(bytes));
        }
    }
    EXPECT_EQ(file_name_from_bytes("\xE4\xB8\xFF\xE4\xB8\xAD").size(), 4) << "each stray byte stands alone";

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string weird = folder.path().toStdString() + "/\xFF:.json5";
    std::FILE* file = std::fopen(weird.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("{scripts: []}", file);
    std::fclose(file);
    EXPECT_EQ(read_whole_file(file_name_from_bytes(weird), "script"), "{scripts: []}");
    try {
        read_whole_file(folder.filePath("missing"), "script");
        ADD_FAILURE() << "a missing file was read";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot open script '" + folder.filePath("missing").toStdString() + "': No such file or directory");
    }
}

TEST(PathsTest, InstalledCopyKeepsItsFilesInTheUsersDataFolder) {
    QTemporaryDir root;
    const test::ProcessState saved; // put back before `root` goes
    ASSERT_TRUE(root.isValid());
    const QString real_root = QDir(root.path()).canonicalPath();
    test::write_file(root.filePath("usr/bin/reprisa"), "");
    test::write_file(root.filePath("usr/share/reprisa/plugins/pass_tools/manifest.json5"), "{}");
    test::write_file(root.filePath("build/bin/reprisa"), "");
    qputenv("XDG_DATA_HOME", root.filePath("home/data").toLocal8Bit());

    // A bin/ without share/reprisa beside it is no installation.
    set_program_path(root.filePath("build/bin/reprisa"));
    prepare_program_folder();
    EXPECT_EQ(to_abs_path({"config.ini"}), real_root + "/build/bin/config.ini");
    EXPECT_EQ(get_assets_path(), QDir::currentPath() + "/assets");
    EXPECT_FALSE(QFileInfo::exists(root.filePath("home/data/reprisa")));

    set_program_path(root.filePath("usr/bin/reprisa"));
    EXPECT_EQ(to_abs_path({"scripts"}), root.filePath("home/data/reprisa/scripts"));
    EXPECT_EQ(get_assets_path({"sounds", "end.wav"}), real_root + "/usr/share/reprisa/assets/sounds/end.wav");
    prepare_program_folder();
    EXPECT_TRUE(QFileInfo(root.filePath("home/data/reprisa/scripts")).isDir());
    EXPECT_TRUE(QFileInfo::exists(root.filePath("home/data/reprisa/plugins/pass_tools/manifest.json5")));

    // Started by its bare name from elsewhere: found on PATH.
    QFile::setPermissions(root.filePath("usr/bin/reprisa"), QFile::ReadOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", root.filePath("usr/bin").toLocal8Bit() + ":" + path);
    set_program_path("reprisa");
    EXPECT_EQ(to_abs_path({"scripts"}), root.filePath("home/data/reprisa/scripts"));
    qputenv("PATH", path);

    // Only the first start links: a plugin the user removed stays removed.
    QFile::remove(root.filePath("home/data/reprisa/plugins/pass_tools"));
    prepare_program_folder();
    EXPECT_FALSE(QFileInfo::exists(root.filePath("home/data/reprisa/plugins/pass_tools")));
}

// Where links are not followed (Windows), a bundled plugin is copied whole.
TEST(PathsTest, CopyFolderCopiesTheWholeTreeOnce) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    test::write_file(root.filePath("plugin/manifest.json5"), "{name: 'x'}");
    test::write_file(root.filePath("plugin/lib/deep/tool.lua"), "return 1");
    test::write_file(root.filePath("plugin/.hidden"), "h");
    ASSERT_TRUE(QDir().mkpath(root.filePath("plugin/empty")));

    EXPECT_TRUE(copy_folder(root.filePath("plugin"), root.filePath("copy")));
    EXPECT_EQ(test::read_file(root.filePath("copy/manifest.json5")), "{name: 'x'}");
    EXPECT_EQ(test::read_file(root.filePath("copy/lib/deep/tool.lua")), "return 1");
    EXPECT_EQ(test::read_file(root.filePath("copy/.hidden")), "h");
    EXPECT_TRUE(QFileInfo(root.filePath("copy/empty")).isDir());
    EXPECT_FALSE(QFileInfo(root.filePath("copy")).isSymLink());

    EXPECT_FALSE(copy_folder(root.filePath("plugin"), root.filePath("copy"))) << "an existing folder is not merged";
    EXPECT_FALSE(copy_folder(root.filePath("missing"), root.filePath("other")));
    EXPECT_FALSE(QFileInfo::exists(root.filePath("other")));
}

TEST(LogTest, DebugGoesToTheFileAndToStandardOutputOnlyWhenAskedAndFilesRotateAt20MB) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    set_program_path(folder.filePath("reprisa"));
    const QString captured = folder.filePath("stdout.txt");
    {
        StdoutToFile redirect(captured);
        setup_logging();
        spdlog::debug("a debug line");
        spdlog::info("an info line");
        spdlog::warn("a warning line");
        spdlog::error("an error line");
        set_console_log_level(spdlog::level::debug); // --verbose
        spdlog::debug("a verbose line");
        spdlog::default_logger()->flush();
    }
    const std::string console = test::read_file(captured);
    EXPECT_EQ(console.find("a debug line"), std::string::npos);
    for (const char* line : {"an info line", "a warning line", "an error line", "a verbose line"}) {
        EXPECT_NE(console.find(line), std::string::npos) << line;
    }
    ASSERT_EQ(log_files(folder.path()).size(), 1);
    const QString first = folder.filePath("logs/" + log_files(folder.path()).front());
    const std::string file = test::read_file(first);
    for (const char* line : {"a debug line", "an info line", "a warning line", "an error line", "a verbose line"}) {
        EXPECT_NE(file.find(line), std::string::npos) << line;
    }

    // Fill the first file past 20 MB: it is left as it is and a new one takes over.
    {
        StdoutToFile quiet(folder.filePath("stdout2.txt"));
        const std::string filler(1000, 'x');
        for (int i = 0; i < 21 * 1024; ++i) {
            spdlog::info("{}", filler);
        }
        spdlog::info("the line after the limit");
        spdlog::default_logger()->flush();
    }
    const QStringList files = log_files(folder.path());
    ASSERT_EQ(files.size(), 2) << files.join(", ").toStdString();
    const qint64 first_size = QFileInfo(first).size();
    EXPECT_LE(first_size, 20 * 1024 * 1024);
    EXPECT_GT(first_size, 20 * 1024 * 1024 - 2000);
    EXPECT_NE(test::read_file(folder.filePath("logs/" + files.back())).find("the line after the limit"),
              std::string::npos);
    EXPECT_TRUE(QFile::exists(first));
}

// Our own errors are one line for the user, with the trace at DEBUG (the log
// file's); any other exception is a fault of the program and its trace goes
// with the error.
TEST(LogTest, CatchAllLogsOneErrorWithTheRaisingFrameAndGivesNoValue) {
    auto log = test::capture_log();
    const auto value = catch_all("an operation", []() -> int { throw Error("the reason"); });
    EXPECT_FALSE(value.has_value());
    const bool done = catch_all("another", [] { throw std::runtime_error("foreign"); });
    EXPECT_FALSE(done);
    const auto lines = log->lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("DEBUG an operation fails here:\nTraceback", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("TestBody"), std::string::npos) << "the trace names the frames: " << lines[0];
    EXPECT_EQ(lines[1], "ERROR an operation failed: the reason");
    EXPECT_EQ(lines[2].rfind("ERROR another failed: foreign\nTraceback", 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find("TestBody"), std::string::npos) << lines[2];
    // Built with line information, our own frames say where they stood, from
    // the source tree's root rather than the build machine's.
    if (REPRISA_LINE_TABLES) {
        EXPECT_NE(lines[0].find(" at tests/unit/test_log_paths.cpp:"), std::string::npos) << lines[0];
    }
    EXPECT_EQ(catch_all("fine", [] { return 7; }), std::optional<int>(7));
}

TEST(LogTest, ProgramWithoutStandardOutputLogsToItsFile) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString program = folder.filePath("reprisa");
    ASSERT_TRUE(QFile::copy(REPRISA_BINARY_DIR "/src/reprisa", program));
    QFile::setPermissions(program, QFileDevice::ExeOwner | QFileDevice::ReadOwner);
    std::string output;
    // Standard output closed; no display and no desktop size, so the run logs
    // why and ends with a usage error.
    const int status =
        test::run_command("env -u DISPLAY -u WAYLAND_DISPLAY '" + program.toStdString() + "' x.json5 >&- 2>/dev/null");
    EXPECT_EQ(status, 2);
    ASSERT_EQ(log_files(folder.path()).size(), 1);
    const std::string file = test::read_file(folder.filePath("logs/" + log_files(folder.path()).front()));
    EXPECT_NE(file.find("no desktop size"), std::string::npos) << file;
}

TEST(LogTest, TheLogFolderKeepsItsLimitByRemovingTheOldestFiles) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    set_program_path(folder.filePath("reprisa"));
    // Five earlier runs' files of 300 KiB, a day apart, and a file that is no log.
    const QDateTime now = QDateTime::currentDateTime();
    for (int day = 1; day <= 5; ++day) {
        const QString path = folder.filePath(QString("logs/old%1.log").arg(day));
        test::write_file(path, std::string(300 * 1024, 'o'));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(now.addDays(day - 10), QFileDevice::FileModificationTime);
    }
    test::write_file(folder.filePath("logs/notes.txt"), std::string(2 * 1024 * 1024, 'n'));
    const auto total = [&] {
        qint64 bytes = 0;
        for (const QString& name : log_files(folder.path())) {
            bytes += QFileInfo(folder.filePath("logs/" + name)).size();
        }
        return bytes;
    };
    qputenv("REPRISA_LOG_FOLDER_LIMIT", "1M");
    {
        StdoutToFile quiet(folder.filePath("stdout.txt"));
        setup_logging();
        spdlog::info("the first line");
        spdlog::default_logger()->flush();
        // 1500 KiB of earlier files: the two oldest go.
        QStringList kept = log_files(folder.path());
        // Named by the time, the new file sorts before them.
        EXPECT_EQ(kept.mid(1), (QStringList{"old3.log", "old4.log", "old5.log"})) << kept.join(", ").toStdString();
        EXPECT_EQ(kept.size(), 4) << kept.join(", ").toStdString();
        EXPECT_LE(total(), 1024 * 1024);

        // Three times the limit: files move on at the limit, the oldest go.
        const std::string filler(1000, 'x');
        for (int i = 0; i < 3 * 1024; ++i) {
            spdlog::info("{}", filler);
            if (i % 256 == 0) {
                spdlog::default_logger()->flush();
                ASSERT_LE(total(), 1024 * 1024) << i;
            }
        }
        spdlog::info("the last line");
        spdlog::default_logger()->flush();
    }
    qunsetenv("REPRISA_LOG_FOLDER_LIMIT");
    const QStringList files = log_files(folder.path());
    EXPECT_LE(total(), 1024 * 1024);
    EXPECT_FALSE(files.contains("old5.log")) << files.join(", ").toStdString();
    ASSERT_FALSE(files.isEmpty());
    EXPECT_NE(test::read_file(folder.filePath("logs/" + files.back())).find("the last line"), std::string::npos);
    EXPECT_TRUE(QFile::exists(folder.filePath("logs/notes.txt")));
}

TEST(LogTest, FolderLimitSizes) {
    const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
        {"1073741824", 1073741824},
        {"512M", 512ull << 20},
        {"1GiB", 1ull << 30},
        {"20kb", 20 * 1024},
        {"3t", 3ull << 40},
        {"", std::nullopt},
        {"0", std::nullopt},
        {"-5", std::nullopt},
        {"1.5G", std::nullopt},
        {"10X", std::nullopt},
        {"G", std::nullopt},
        {"10 M", std::nullopt},
        {"999999999999999T", std::nullopt},
    };
    for (const auto& [text, bytes] : cases) {
        EXPECT_EQ(parse_byte_size(text), bytes) << text;
    }
}

TEST(LogTest, AnUnwritableLogFolderIsSaidOnceOnStandardError) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Root writes anywhere; no one makes a folder under a regular file.
    test::write_file(folder.filePath("plain"), "a file");
    set_program_path(folder.filePath("plain/reprisa"));
    const QString errors = folder.filePath("stderr.txt");
    {
        StdoutToFile quiet(folder.filePath("stdout.txt"));
        StdoutToFile captured(errors, STDERR_FILENO);
        setup_logging();
        for (int i = 0; i < 3; ++i) {
            spdlog::info("line {}", i);
        }
        spdlog::default_logger()->flush();
    }
    const std::string said = test::read_file(errors);
    const std::string warning = "cannot write a log file in '" + folder.filePath("plain/logs").toStdString() + "'";
    EXPECT_NE(said.find(warning), std::string::npos) << said;
    EXPECT_EQ(said.find(warning), said.rfind(warning)) << said;
    EXPECT_NE(test::read_file(folder.filePath("stdout.txt")).find("line 2"), std::string::npos);
}

namespace {

// Old log files of `kib` KiB in `folder`, the first `days_old` days old, each
// next one a day younger.
void write_old_logs(const QString& folder, const QStringList& names, int kib, int days_old) {
    const QDateTime now = QDateTime::currentDateTime();
    for (const QString& name : names) {
        const QString path = folder + "/" + name;
        test::write_file(path, std::string(static_cast<std::size_t>(kib) * 1024, 'o'));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(now.addDays(-days_old--), QFileDevice::FileModificationTime);
    }
}

} // namespace

// A logs/ that links elsewhere gets the log but is never cleaned, however far
// past the limit, and that is said once.
TEST(LogTest, ALogFolderReachedThroughALinkIsNeverCleaned) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    write_old_logs(folder.filePath("elsewhere"), {"keep1.log", "keep2.log"}, 600, 10);
    ASSERT_TRUE(QDir().mkpath(folder.filePath("program")));
    ASSERT_TRUE(QFile::link(folder.filePath("elsewhere"), folder.filePath("program/logs")));
    set_program_path(folder.filePath("program/reprisa"));
    qputenv("REPRISA_LOG_FOLDER_LIMIT", "1M");
    const QString errors = folder.filePath("stderr.txt");
    {
        StdoutToFile quiet(folder.filePath("stdout.txt"));
        StdoutToFile captured(errors, STDERR_FILENO);
        setup_logging();
        // Three times the limit: the file moves on twice, each time over it.
        const std::string filler(1000, 'x');
        for (int i = 0; i < 3 * 1024; ++i) {
            spdlog::info("{}", filler);
        }
        spdlog::default_logger()->flush();
    }
    qunsetenv("REPRISA_LOG_FOLDER_LIMIT");
    const QStringList files = log_files(folder.filePath("program"));
    EXPECT_TRUE(files.contains("keep1.log") && files.contains("keep2.log")) << files.join(", ").toStdString();
    EXPECT_GE(files.size(), 5) << "the log itself went on in the linked folder";
    const std::string said = test::read_file(errors);
    const std::string warning =
        "the log folder '" + folder.filePath("program/logs").toStdString() + "' is a symbolic link";
    EXPECT_NE(said.find(warning), std::string::npos) << said;
    EXPECT_EQ(said.find(warning), said.rfind(warning)) << said;
}

// Two players share logs/: the cap of the second skips the file the first
// still writes, though it is the oldest, and the first goes on in it.
TEST(LogTest, TwoPlayersSharingTheFolderKeepEachOthersOpenFile) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString program = folder.filePath("reprisa");
    ASSERT_TRUE(QFile::copy(REPRISA_BINARY_DIR "/src/reprisa", program));
    QFile::setPermissions(program, QFileDevice::ExeOwner | QFileDevice::ReadOwner);
    set_program_path(program);
    qputenv("REPRISA_LOG_FOLDER_LIMIT", "1M");
    {
        StdoutToFile quiet(folder.filePath("stdout.txt"));
        setup_logging();
        const std::string filler(1000, 'x');
        for (int i = 0; i < 600; ++i) {
            spdlog::info("{}", filler);
        }
        spdlog::default_logger()->flush();
        const QStringList ours = log_files(folder.path());
        ASSERT_EQ(ours.size(), 1);
        ASSERT_EQ(test::run_command("touch -m -d '10 days ago' '" +
                                    folder.filePath("logs/" + ours.front()).toStdString() + "'"),
                  0);
        write_old_logs(folder.filePath("logs"), {"old2.log", "old3.log"}, 300, 9);
        // As on the day's first start, the second player looks at every file.
        QFile::remove(folder.filePath("logs/.log-index"));
        // Without a display it logs why and ends at once.
        EXPECT_EQ(test::run_command("cd '" + folder.path().toStdString() + "' && env -u DISPLAY -u WAYLAND_DISPLAY '" +
                                    program.toStdString() + "' x.json5 >/dev/null 2>&1"),
                  2);
        spdlog::info("after the second player");
        spdlog::default_logger()->flush();
        const QStringList files = log_files(folder.path());
        EXPECT_TRUE(files.contains(ours.front())) << files.join(", ").toStdString();
        EXPECT_FALSE(files.contains("old2.log")) << "the second player's cap ran: " << files.join(", ").toStdString();
        EXPECT_TRUE(files.contains("old3.log")) << files.join(", ").toStdString();
        EXPECT_NE(test::read_file(folder.filePath("logs/" + ours.front())).find("after the second player"),
                  std::string::npos);
    }
    qunsetenv("REPRISA_LOG_FOLDER_LIMIT");
}

// A start takes the folder's total from its index while that is fresh and the
// folder has not changed since, and looks at every file (removing the oldest)
// when it is missing, garbled, a day old, from the future, or when files came
// or went by other hands.
TEST(LogTest, AStartLooksAtEveryFileOnlyWithoutAFreshIndex) {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // "{changed}" stands for the folder's change time once the files are there.
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {std::nullopt, true},
        {"a total", true},
        {std::to_string(now - 60) + " 0\n", true},
        {std::to_string(now - 2 * 24 * 3600) + " 0 {changed}\n", true},
        {std::to_string(now + 3600) + " 0 {changed}\n", true},
        {std::to_string(now - 60) + " 0 1\n", true},
        {std::to_string(now - 60) + " 0 {changed}\n", false},
    };
    for (const auto& [index, looks] : cases) {
        SCOPED_TRACE(index.value_or("no index"));
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        write_old_logs(folder.filePath("logs"), {"old1.log", "old2.log", "old3.log"}, 300, 10);
        if (index) {
            const QString path = folder.filePath("logs/.log-index");
            test::write_file(path, "");
            struct stat logs {};
            ASSERT_EQ(stat(folder.filePath("logs").toLocal8Bit().constData(), &logs), 0);
            std::string text = *index;
            if (const auto at = text.find("{changed}"); at != std::string::npos) {
                text.replace(at, 9, std::to_string(logs.st_mtim.tv_sec * 1'000'000'000LL + logs.st_mtim.tv_nsec));
            }
            test::write_file(path, text);
        }
        set_program_path(folder.filePath("reprisa"));
        qputenv("REPRISA_LOG_FOLDER_LIMIT", "700K");
        {
            StdoutToFile quiet(folder.filePath("stdout.txt"));
            setup_logging();
            spdlog::info("a line");
            spdlog::default_logger()->flush();
        }
        qunsetenv("REPRISA_LOG_FOLDER_LIMIT");
        const QStringList files = log_files(folder.path());
        EXPECT_EQ(files.contains("old1.log"), !looks) << files.join(", ").toStdString();
        EXPECT_TRUE(files.contains("old3.log")) << files.join(", ").toStdString();
        if (looks) {
            // The look is written down for the next start.
            long long scanned = 0;
            EXPECT_EQ(std::sscanf(test::read_file(folder.filePath("logs/.log-index")).c_str(), "%lld", &scanned), 1);
            EXPECT_NEAR(static_cast<double>(scanned), static_cast<double>(now), 60);
        }
    }
}
