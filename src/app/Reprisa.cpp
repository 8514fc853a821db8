#include "app/Reprisa.h"

#include "Event/ScriptEvent.h"
#include "Recorder/Recorder.h"
#include "Util/Error.h"
#include "Util/FileNames.h"
#include "Util/Log.h"
#include "Util/Notation.h"
#include "Util/Paths.h"
#include "runner/CommandLineRunner.h"
#include "startup/Unattended.h"
#include "script/Parser.h"
#include "Util/StopSignals.h"
#include "Util/System.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include <string>

namespace reprisa {
namespace {

Json to_json(const QStringList& list) {
    Json array = Json::array();
    for (const QString& item : list) {
        array.push_back(item.toStdString());
    }
    return array;
}

struct Arguments {
    QStringList scripts;
    int runtimes = 1;
    double speed = 1.0;
    // No script, only how to reach the desktop: the window opens with it.
    bool window = false;
    InputOptions input;
    // Where the scripts play, when there are scripts.
    Backend backend;
    QString capture; // --capture: the PNG to write
    UnattendedOptions unattended;
};

constexpr const char* kExitStatuses = R"(
Exit status:
  0        every script played to its end, or F9 stopped the run
  1        a script could not be read or parsed, or a step of it failed, or
           a report or screenshot could not be written, or the --headless
           desktop did not get ready; --capture: Esc cancelled it, or no
           picture could be taken or written
  2        the command line is wrong, or --headless finds no Xvfb or no
           window manager
  128+N    signal N stopped the run (130 for SIGINT, 143 for SIGTERM,
           129 for SIGHUP, 138 for SIGUSR1, 140 for SIGUSR2); held keys
           and buttons are released first. A second F9 or signal ends
           the program at once, after the same release
)";

// Parses the command line; prints help, the version or a usage error and gives
// the exit status to end with. Nothing is logged before those texts.
std::variant<Arguments, int> parse_arguments(const QStringList& arguments) {
    const QString program = QFileInfo(arguments.value(0, "reprisa")).fileName();
    QCoreApplication::setApplicationName(program);
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        "Plays Reprisa scripts; F9 stops the run. Without scripts it opens the main window, which takes "
        "--backend, --screen, --layout and --verbose too.");
    const QCommandLineOption help({"h", "help"}, "Show this help message and exit");
    const QCommandLineOption version("version", "Show the program's name and version and exit");
    const QCommandLineOption runtimes({"rt", "runtimes"}, "Run times for the script", "runtimes", "1");
    const QCommandLineOption speed("speed", "Play every delay divided by F (0 < F <= 100; 2 plays twice as fast)", "F",
                                   "1");
    const InputCommandLine input_options(InputCommandLine::Use::plays);
    const QCommandLineOption verbose("verbose", "Print DEBUG lines too (the log file always has them)");
    const QCommandLineOption capture(
        "capture", "Freeze the screen, drag a rectangle over it and write it as OUT.png; Esc cancels (exit status 1)",
        "OUT.png");
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(verbose);
    parser.addOption(runtimes);
    parser.addOption(speed);
    input_options.add_to(parser);
    parser.addOption(capture);
    const UnattendedOptionSet unattended(parser);
    parser.addPositionalArgument("scripts", "Path for the scripts", "scripts...");
    // Without an application object the parser does not know the program's name.
    const auto help_text = [&] {
        return parser.helpText()
            .replace("<executable_name>", program)
            .replace("--rt, --runtimes <runtimes>", "-rt, --runtimes <runtimes> ");
    };

    const auto usage_error = [&](const QString& message) {
        spdlog::debug("{}", to_notation(to_json(arguments)));
        const QString usage = help_text().section('\n', 0, 0);
        std::fprintf(stderr, "%s\n%s: error: %s\n", qPrintable(usage), qPrintable(program), qPrintable(message));
        return 2;
    };
    if (!parser.parse(arguments)) {
        return usage_error(parser.errorText());
    }
    if (parser.isSet(verbose)) {
        set_console_log_level(spdlog::level::debug);
    }
    if (parser.isSet(help)) {
        std::fputs(qPrintable(help_text() + kExitStatuses), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("%s %s\n", qPrintable(program), REPRISA_VERSION);
        return 0;
    }
    Arguments parsed;
    bool is_integer = false;
    parsed.runtimes = parser.value(runtimes).toInt(&is_integer);
    if (!is_integer) {
        return usage_error("argument -rt/--runtimes: invalid int value: '" + parser.value(runtimes) + "'");
    }
    bool is_number = false;
    parsed.speed = parser.value(speed).toDouble(&is_number);
    // Also refuses NaN, which fails both comparisons.
    if (!is_number || !(parsed.speed > 0.0 && parsed.speed <= 100.0)) {
        return usage_error("argument --speed: must be a number above 0 and at most 100: '" + parser.value(speed) + "'");
    }
    InputOptions input;
    if (const auto problem = input_options.read(parser, input)) {
        return usage_error(*problem);
    }
    if (const auto problem = unattended.read(parser, parsed.unattended, input)) {
        return usage_error(*problem);
    }
    parsed.scripts = parser.positionalArguments();
    if (parser.isSet(capture)) {
        if (!parsed.scripts.isEmpty() || parser.value(capture).isEmpty()) {
            return usage_error("argument --capture: takes one file name and no scripts");
        }
        parsed.capture = parser.value(capture);
        parsed.window = true;
        parsed.input = input;
        return parsed;
    }
    if (parsed.scripts.isEmpty() && !parser.isSet(runtimes) && !parser.isSet(speed) &&
        (input_options.any_set(parser) || parser.isSet(verbose))) {
        spdlog::debug("{}", to_notation(to_json(arguments)));
        parsed.window = true;
        parsed.input = input;
        return parsed;
    }
    if (parsed.scripts.isEmpty()) {
        return usage_error("the following arguments are required: scripts");
    }
    try {
        parsed.backend = configure_input(input);
    } catch (const InputOptionError& error) {
        return usage_error(QString::fromStdString(error.what()));
    }
    spdlog::debug("{}", to_notation(to_json(arguments)));
    return parsed;
}

// 0 when every script played to its end or F9 stopped it, 1 when a script
// failed or a failure outside the runner stopped the run, 128+N when signal N
// stopped the run.
int single_run(const QStringList& script_path, int run_times, double speed, const Backend& backend,
               const UnattendedOptions& options, int& argc, char** argv) {
    // Outlives the run, so its desktop is stopped and its report written however the run ends.
    UnattendedRun unattended(options, script_path, run_times);
    std::atomic<int> stop_signal{0};
    std::atomic<bool> stopped_on_failure{false};
    // Where the run plays, for a second stop on another thread; kept until
    // the handlers are gone.
    std::mutex held_mutex;
    std::optional<PlaybackTarget> held_target; // guarded by held_mutex
    const auto exit_status = [&] {
        if (stop_signal.load() != 0) {
            return 128 + stop_signal.load();
        }
        return stopped_on_failure.load() ? 1 : 0;
    };
    // A second stop ends the process at once: a plugin stuck inside one C call
    // never looks at the first. The run's keys and buttons are let go first.
    std::atomic<int> stops{0};
    const auto second_stop_ends_process = [&] {
        if (stops.fetch_add(1) == 0) {
            return;
        }
        spdlog::warn("Ending at once on a second stop");
        {
            std::lock_guard lock(held_mutex);
            if (held_target) {
                catch_all("release_all", [&] { ScriptEvent::release_held_at_once(*held_target); });
            }
        }
        flush_log();
        std::_Exit(exit_status());
    };
    const auto status = catch_all("single_run", [&] {
        StopFlag flag;
        // Before any other thread exists, so that only the watcher sees the
        // signals. Waking runs no code of the runner object, so it needs none.
        watch_stop_signals([&](int number) {
            spdlog::info("Stopping on signal {}", number);
            int none = 0;
            stop_signal.compare_exchange_strong(none, number);
            flag.value = true;
            RunnerWait().resume();
            second_stop_ends_process();
        });
        watch_stop_failures([&] {
            stopped_on_failure = true;
            flag.value = true;
            RunnerWait().resume();
        });
        if (const auto failed = unattended.start([&flag] { return flag.value.load(); })) {
            return *failed;
        }
        // The first script is read while the rest starts up.
        const ScriptPrefetch prefetch(script_path.first(), [&flag] { return flag.value.load(); });
        StartedInput input = start_input(backend);
        PlaybackTarget& playback = input.playback;
        {
            std::lock_guard lock(held_mutex);
            held_target = playback;
        }
        CommandLineRunner runner(script_path, run_times, flag);
        runner.observer = unattended.observer(playback.desktop);
        runner.playback = std::move(playback);
        runner.speed = speed;
        runner.process_ends_with_run = true;
        // On the runner's thread, where a stop can end a plugin that loads
        // without end: the event loop here goes on delivering F9.
        runner.load_plugins = true;
        const std::string stop_key = "f9";

        // The handler ignores every other key; played keys need not reach it.
        recorder::RecorderFront& recording = *input.recording;
        recording.pass_only_keys({stop_key});
        if (input.can_listen) {
            recording.setuphook(true);
            // F9 stops this run and nothing else: the focused application never gets it.
            recording.keep_hotkeys({stop_key});
        } else {
            spdlog::warn("F9 cannot stop this run: no key watch reaches this desktop yet; Ctrl+C or SIGTERM stop it");
        }
        // Runs on the main thread (the runner object lives there); it only sets
        // the flag and wakes the runner, so it never blocks the event loop.
        // A press counts once however long the key is held.
        bool stop_key_down = false;
        recording.set_callback(&runner, [&](const ScriptEvent& event) {
            if (!event.action.is_array() || event.action.size() < 2 || !event.action[1].is_string()) {
                return;
            }
            const QString name = QString::fromStdString(event.action[1].get<std::string>()).toLower();
            if (name.toStdString() == stop_key) {
                spdlog::debug("break exit!");
                flag.value = true;
                runner.resume();
                const bool down = event.act == ActionType::key_down;
                if (down && !stop_key_down) {
                    second_stop_ends_process();
                }
                stop_key_down = down;
            }
        });

        QCoreApplication app(argc, argv);
        // Queued, so a runner that ends before the loop starts still ends it.
        QObject::connect(
            &runner, &QThread::finished, &app, [&app] { app.exit(0); }, Qt::QueuedConnection);
        runner.start();
        const int code = app.exec();
        runner.wait();
        // The run has let go of its input; the synthesiser goes with the runner.
        {
            std::lock_guard lock(held_mutex);
            held_target.reset();
        }
        return code != 0 ? code : runner.failed() || !runner.run_ended() ? 1 : 0;
    });
    stop_watching_signals();
    return unattended.finish(stop_signal.load() != 0 || stopped_on_failure.load() ? exit_status() : status.value_or(1));
}

// The window's backend: the command line's, else config.ini's Backend (a
// value that is not one is said and left out), else chosen from the session.
// Gives the backend, or the exit status of a usage error. What the window
// should also show in its log view goes to `warnings`; `kept` is the backend
// taken from config.ini, if one was.
std::variant<Backend, int> configure_window_input(InputOptions& input, const char* program,
                                                  std::vector<std::string>& warnings, std::string& kept) {
    const auto warn = [&](const std::string& warning) {
        spdlog::warn("{}", warning);
        warnings.push_back(warning);
    };
    if (!input.backend) {
        const QSettings config(to_abs_path({"config.ini"}), QSettings::IniFormat);
        const std::string named = config.value("Config/Backend").toString().trimmed().toStdString();
        if (const auto kind = selectable_backend(named)) {
            input.backend = kind;
            input.backend_source = "config.ini Backend=" + named;
            kept = named;
        } else if (!named.empty()) {
            const std::string why = selectable_backends().empty()
                                        ? refused_backend_text(named)
                                        : "Backend '" + named + "' is none of " + selectable_backend_names(" and ");
            warn("config.ini: " + why + "; the backend is chosen at start");
        }
    }
    std::string problem;
    try {
        return configure_input(input);
    } catch (const InputOptionError& error) {
        problem = error.what();
    }
    if (!kept.empty()) {
        // A file carried over from another system must not keep the window shut.
        warn("config.ini: " + problem + "; the backend is chosen at start");
        input.backend.reset();
        input.backend_source.clear();
        kept.clear();
        try {
            return configure_input(input);
        } catch (const InputOptionError& error) {
            problem = error.what();
        }
    }
    spdlog::error("{}", problem);
    std::fprintf(stderr, "%s: error: %s\n", qPrintable(QFileInfo(file_name_from_bytes(program)).fileName()),
                 problem.c_str());
    return 2;
}

// The text of the failure being handled; call only inside a catch block.
std::string current_failure() {
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "an unknown failure";
    }
}

} // namespace

// --capture: how to reach the desktop, for a picture of it.
int capture_with(const char* program, const InputOptions& options, const std::function<int(DesktopView&)>& capture) {
    Backend backend;
    try {
        backend = configure_input(options);
    } catch (const InputOptionError& error) {
        std::fprintf(stderr, "%s: error: %s\n", qPrintable(QFileInfo(file_name_from_bytes(program)).fileName()),
                     error.what());
        return 2;
    }
    return capture(*backend.create_desktop_view());
}

int run_window(const char* program, InputOptions options, const std::function<int(WindowInput&)>& show) {
    std::vector<std::string> warnings;
    std::string kept;
    auto configured = configure_window_input(options, program, warnings, kept);
    if (const int* usage = std::get_if<int>(&configured)) {
        return *usage;
    }
    Backend backend = std::get<Backend>(std::move(configured));
    try {
        std::optional<StartedInput> input;
        try {
            input = start_input(backend);
        } catch (...) {
            if (kept.empty()) {
                throw;
            }
            // config.ini names a backend this desktop cannot serve (uinput
            // without /dev/uinput): the window opens on the session's.
            const std::string warning = "config.ini: Backend=" + kept + " cannot be used (" + current_failure() +
                                        "); the backend is chosen at start";
            spdlog::warn("{}", warning);
            warnings.push_back(warning);
            options.backend.reset();
            options.backend_source.clear();
            backend = configure_input(options);
            input = start_input(backend);
        }
        WindowInput window{std::move(input->playback), std::move(input->recording), std::move(warnings)};
        return show(window);
    } catch (...) {
        // Said on standard error as well as in the log: with no window to
        // show it, a failure at start would otherwise go unseen.
        log_current_exception("main");
        flush_log();
        std::fprintf(stderr, "%s: error: %s\n", qPrintable(QFileInfo(file_name_from_bytes(program)).fileName()),
                     current_failure().c_str());
        return 1;
    }
}

int run_program(int& argc, char** argv, const WindowOpener& open_window) {
    // A reader that goes away (`reprisa x | head -1`) must not end a run
    // that holds keys: writes to it fail quietly instead.
    ignore_broken_pipes();
    // Read by Qt when either mode makes its application object: high-DPI
    // scaling on, whatever the user's environment says. Set while this is the
    // only thread, since changing the environment is not safe beside readers.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "1");
    start_logging(argv[0]);

    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << file_name_from_bytes(argv[i]);
    }
    if (argc < 2) {
        spdlog::debug("{}", to_notation(to_json(arguments)));
        return open_window(argc, argv, {}, {});
    }

    // Help and usage errors are printed past the log's buffer.
    flush_log();
    const auto parsed = parse_arguments(arguments);
    if (const int* exit_status = std::get_if<int>(&parsed)) {
        return *exit_status;
    }
    const Arguments& args = std::get<Arguments>(parsed);
    if (args.window) {
        return open_window(argc, argv, args.input, args.capture);
    }
    Json shown = Json::object();
    shown["scripts"] = to_json(args.scripts);
    shown["runtimes"] = args.runtimes;
    spdlog::debug("{}", to_notation(shown));
    return single_run(args.scripts, args.runtimes, args.speed, args.backend, args.unattended, argc, argv);
}

} // namespace reprisa
