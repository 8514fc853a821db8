#include <gtest/gtest.h>

#include "Util/FileNames.h"
#include "Util/Json5.h"
#include "script/Parser.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace reprisa {
namespace {

using ReadClock = std::chrono::steady_clock;

const std::string kChecker = REPRISA_BINARY_DIR "/src/reprisa-check";

// A stop that comes `after` the read began, as F9 or a signal would.
StopCheck stop_after(std::chrono::milliseconds after) {
    const ReadClock::time_point when = ReadClock::now() + after;
    return [when] { return ReadClock::now() >= when; };
}

// Writes to a FIFO on a thread of its own: `text` and then, when `endless`,
// more without end, until the reader goes or the test ends. It waits for the
// reader by trying to open without blocking, so it never outlives the test.
class FifoWriter {
public:
    FifoWriter(std::string path, std::string text, bool endless)
        : thread_([this, path = std::move(path), text = std::move(text), endless] { write(path, text, endless); }) {}
    ~FifoWriter() {
        done_ = true;
        thread_.join();
    }

private:
    void write(const std::string& path, const std::string& text, bool endless) {
        int fd = -1;
        while (!done_ && (fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK)) < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (fd < 0) {
            return;
        }
        ::fcntl(fd, F_SETFL, 0); // blocking from here: the reader is there
        [[maybe_unused]] auto written = ::write(fd, text.data(), text.size());
        const std::string more(65536, ' ');
        while (endless && !done_ && ::write(fd, more.data(), more.size()) > 0) {
        }
        ::close(fd);
    }

    std::atomic<bool> done_{false};
    std::thread thread_;
};

class ScriptReads : public ::testing::Test {
protected:
    // A reader that goes away must not end the test program with SIGPIPE.
    static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }

    std::string fifo() {
        const std::string path = folder.filePath("fifo").toStdString();
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
        return path;
    }

    // Runs the checker with these arguments and stops it with SIGTERM.
    void expect_ends_on_a_signal(const QStringList& arguments);

    QTemporaryDir folder;
};

// Every kind of file a script path may name ends: with its content, at the cap
// (named in the message), or on the stop. Without the bounds the FIFOs and the
// device read, or wait, until the test's timeout.
TEST_F(ScriptReads, EveryKindOfFileEndsWithItsContentItsCapOrTheStop) {
    const std::string text = "{scripts: []}";
    constexpr std::size_t kSmallCap = std::size_t{1} << 20;
    enum class Ends { content, cap, stop };
    struct Case {
        const char* name;
        std::function<std::string(std::unique_ptr<FifoWriter>&, int&)> make; // gives the path
        std::size_t cap;
        Ends ends;
    };
    const auto fifo_with_writer = [&](bool endless) {
        return [&, endless](std::unique_ptr<FifoWriter>& writer, int&) {
            const std::string path = fifo();
            writer = std::make_unique<FifoWriter>(path, text, endless);
            return path;
        };
    };
    const Case cases[] = {
        {"regular file",
         [&](auto&, int&) {
             test::write_file(folder.filePath("regular.json5"), text);
             return folder.filePath("regular.json5").toStdString();
         },
         kStreamReadCap, Ends::content},
        {"/dev/zero, past the cap", [](auto&, int&) { return std::string("/dev/zero"); }, kSmallCap, Ends::cap},
        {"/dev/zero, stopped", [](auto&, int&) { return std::string("/dev/zero"); }, kStreamReadCap, Ends::stop},
        {"FIFO that no writer opens", [&](auto&, int&) { return fifo(); }, kStreamReadCap, Ends::stop},
        {"FIFO with a writer that ends", fifo_with_writer(false), kStreamReadCap, Ends::content},
        {"FIFO with an endless writer, past the cap", fifo_with_writer(true), kSmallCap, Ends::cap},
        {"FIFO with an endless writer, stopped", fifo_with_writer(true), kStreamReadCap, Ends::stop},
        // What `reprisa <(generate)` hands over: a pipe's end under /dev/fd.
        {"pipe under /dev/fd",
         [&](auto&, int& kept) {
             int ends[2];
             EXPECT_EQ(::pipe(ends), 0);
             EXPECT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
             ::close(ends[1]);
             kept = ends[0];
             return "/dev/fd/" + std::to_string(ends[0]);
         },
         kStreamReadCap, Ends::content},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<FifoWriter> writer;
        int kept = -1;
        const QString path = QString::fromStdString(c.make(writer, kept));
        // The cases that end on their content or cap never see the stop.
        const ReadLimits limits{c.ends == Ends::stop ? stop_after(std::chrono::milliseconds(200)) : StopCheck(), c.cap};
        // Read on a thread of its own, so that a read that misses its stop or
        // bound fails here within seconds rather than at the test's timeout.
        struct Read {
            std::atomic<bool> done{false};
            std::optional<Ends> ended;
            std::string bytes;
            std::string message;
        };
        const auto read = std::make_shared<Read>();
        std::thread reader([read, path, limits] {
            try {
                read->bytes = read_whole_file(path, "script", limits).toStdString();
                read->ended = Ends::content;
            } catch (const Stopped& stopped) {
                read->ended = Ends::stop;
                read->message = stopped.what();
            } catch (const Error& error) {
                read->ended = Ends::cap;
                read->message = error.what();
            }
            read->done = true;
        });
        const ReadClock::time_point limit = ReadClock::now() + std::chrono::seconds(5);
        while (!read->done && ReadClock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!read->done) {
            ADD_FAILURE() << "the read did not end within 5 s: it missed the stop or the cap";
            // A writer that comes and goes ends a wait for one; a read stuck
            // elsewhere is left behind rather than hold the other cases up.
            const int unstick = ::open(path.toStdString().c_str(), O_WRONLY | O_NONBLOCK);
            if (unstick >= 0) {
                ::close(unstick);
            }
            const ReadClock::time_point grace = ReadClock::now() + std::chrono::seconds(2);
            while (!read->done && ReadClock::now() < grace) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        if (read->done) {
            reader.join();
            EXPECT_EQ(read->ended, c.ends) << read->message;
            if (c.ends == Ends::content) {
                EXPECT_EQ(read->bytes, text);
            } else if (c.ends == Ends::cap) {
                EXPECT_EQ(read->message, "Cannot read script '" + path.toStdString() +
                                             "': it holds more than 1 MiB, the most read from a pipe or a device");
            }
        } else {
            reader.detach();
        }
        if (kept >= 0) {
            ::close(kept);
        }
        QFile::remove(folder.filePath("fifo"));
    }
}

// A stop also ends the stages after the read: the JSON5 reader every so many
// bytes, the linkers every so many objects. It passes to the caller as a stop,
// never as a fault of the file.
TEST_F(ScriptReads, AStopEndsEveryStageOfAParseAndIsNoFaultOfTheFile) {
    const StopCheck always = [] { return true; };
    std::string objects;
    std::string legacy;
    for (int i = 0; i < 20000; ++i) {
        objects += std::string(i == 0 ? "" : ",") + "{type: 'custom', padding: '" + std::string(100, 'x') + "'}";
        legacy += std::string(i == 0 ? "" : ",") + "[0, 'EK', 'key down', [65, 'a', 0]]";
    }
    const std::string script = "{scripts: [" + objects + "]}";
    test::write_file(folder.filePath("long.json5"), script);
    DiagnosticList diagnostics;
    ParseOptions options;
    options.sink = &diagnostics;
    options.stop = always;
    const std::pair<const char*, std::function<void()>> stages[] = {
        {"file", [&] { parse_script_file(folder.filePath("long.json5"), options); }},
        {"JSON5 reader", [&] { json5::parse(script, nullptr, always); }},
        {"linker", [&] { ScriptParser::parse_document(json5::parse(script), options); }},
        {"legacy parser", [&] { LegacyParser::parse_document(json5::parse("[" + legacy + "]"), options); }},
    };
    for (const auto& [stage, run] : stages) {
        SCOPED_TRACE(stage);
        EXPECT_THROW(run(), Stopped);
    }
    EXPECT_TRUE(diagnostics.items.empty());
}

// The checker ends on SIGTERM while it waits for a FIFO's writer, or loads a
// plugin that never ends, with the player's status for a signal.
TEST_F(ScriptReads, TheCheckerEndsOnASignalWhileItWaitsForAWriter) {
    const QString plugins = folder.filePath("plugins");
    test::write_file(plugins + "/spin/manifest.json5",
                     "{name: 'spin', version: '1', entry: 'spin.lua', plugin_class: 'Spin'}");
    test::write_file(plugins + "/spin/spin.lua", "local Spin = PluginInterface:extend()\n"
                                                 "function Spin:register_functions() while true do end end\n"
                                                 "return { Spin = Spin }\n");
    test::write_file(folder.filePath("plain.json5"), "{scripts: []}");
    const QStringList fifo_arguments = {QString::fromStdString(fifo())};
    const QStringList spinning_plugin = {"--plugins", plugins, folder.filePath("plain.json5")};
    for (const QStringList& arguments : {fifo_arguments, spinning_plugin}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        expect_ends_on_a_signal(arguments);
    }
}

void ScriptReads::expect_ends_on_a_signal(const QStringList& arguments) {
    QProcess checker;
    checker.start(QString::fromStdString(kChecker), arguments);
    ASSERT_TRUE(checker.waitForStarted());
    // Sent once the checker watches for it (the signal is blocked then), so the
    // signal's default action does not end it first.
    const std::string status_file = "/proc/" + std::to_string(checker.processId()) + "/status";
    const ReadClock::time_point limit = ReadClock::now() + std::chrono::seconds(10);
    for (bool blocked = false; !blocked && ReadClock::now() < limit;) {
        std::ifstream status(status_file);
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("SigBlk:", 0) == 0) {
                blocked = (std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGTERM - 1))) != 0;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(static_cast<pid_t>(checker.processId()), SIGTERM);
    ASSERT_TRUE(checker.waitForFinished(10000));
    EXPECT_EQ(checker.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(checker.exitCode(), 128 + SIGTERM);
    EXPECT_EQ(checker.readAllStandardError().toStdString(), "reprisa-check: stopped on signal 15\n");
    EXPECT_EQ(checker.readAllStandardOutput().toStdString(), "");
}

} // namespace
} // namespace reprisa
