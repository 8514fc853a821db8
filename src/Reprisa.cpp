#include "Event/ScriptEvent.h"
#include "Plugin/Manager.h"
#include "Recorder/Recorder.h"
#include "Util/Log.h"
#include "Util/Notation.h"
#include "Util/Paths.h"
#include "Util/RunScriptClass.h"
#include "platform/Platform.h"
#include "ui/UIFunc.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <optional>
#include <variant>

using namespace reprisa;

namespace {

struct Arguments {
    QStringList scripts;
    int runtimes = 1;
    double speed = 1.0;
};

// Parses the command line; prints help or a usage error and gives the exit status to end with.
std::variant<Arguments, int> parse_arguments(const QStringList& arguments) {
    // Without an application object the parser does not know the program's name.
    QCoreApplication::setApplicationName("reprisa");
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription("Plays Reprisa scripts; F9 stops the run.");
    const QCommandLineOption help({"h", "help"}, "Show this help message and exit");
    const QCommandLineOption runtimes({"rt", "runtimes"}, "Run times for the script", "runtimes", "1");
    const QCommandLineOption speed("speed", "Play every delay divided by F (0 < F <= 100; 2 plays twice as fast)", "F",
                                   "1");
    parser.addOption(help);
    parser.addOption(runtimes);
    parser.addOption(speed);
    parser.addPositionalArgument("scripts", "Path for the scripts", "scripts...");

    const auto usage_error = [&](const QString& message) {
        const QString usage = parser.helpText().section('\n', 0, 0);
        std::fprintf(stderr, "%s\nreprisa: error: %s\n", qPrintable(usage), qPrintable(message));
        return 2;
    };
    if (!parser.parse(arguments)) {
        return usage_error(parser.errorText());
    }
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText().replace("--rt,", "-rt,")), stdout);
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
    parsed.scripts = parser.positionalArguments();
    if (parsed.scripts.isEmpty()) {
        return usage_error("the following arguments are required: scripts");
    }
    return parsed;
}

Json to_json(const QStringList& list) {
    Json array = Json::array();
    for (const QString& item : list) {
        array.push_back(item.toStdString());
    }
    return array;
}

int single_run(const QStringList& script_path, int run_times, double speed, int& argc, char** argv) {
    const auto status = catch_all("single_run", [&] {
        StopFlag flag;
        init_event_front(operating_system_name(), create_input_synthesizer());
        RunScriptCMDClass runner(script_path, run_times, flag);
        runner.speed = speed;
        const std::string stop_key = "f9";

        recorder::init_recorder_front(operating_system_name());
        recorder::use_input_listener(create_input_listener());
        recorder::setuphook(true);
        // Runs on the main thread (the runner object lives there); it only sets
        // the flag and wakes the runner, so it never blocks the event loop.
        recorder::set_callback(&runner, [&](const ScriptEvent& event) {
            if (!event.action.is_array() || event.action.size() < 2 || !event.action[1].is_string()) {
                return;
            }
            const QString name = QString::fromStdString(event.action[1].get<std::string>()).toLower();
            if (name.toStdString() == stop_key) {
                spdlog::debug("break exit!");
                flag.value = true;
                runner.resume();
            }
        });
        PluginManager::reload();

        QCoreApplication app(argc, argv);
        // Queued, so a runner that ends before the loop starts still ends it.
        QObject::connect(
            &runner, &QThread::finished, &app, [&app] { app.exit(0); }, Qt::QueuedConnection);
        runner.start();
        const int code = app.exec();
        runner.wait();
        return code;
    });
    return status.value_or(1);
}

int window_main(int& argc, char** argv) {
    const auto status = catch_all("main", [&] {
        init_event_front(operating_system_name(), create_input_synthesizer());
        recorder::init_recorder_front(operating_system_name());
        recorder::use_input_listener(create_input_listener());
        QApplication app(argc, argv);
        UIFunc window(&app);
        window.setFixedSize(window.width(), window.height());
        window.show();
        return app.exec();
    });
    return status.value_or(1);
}

} // namespace

int main(int argc, char** argv) {
    set_program_path(QString::fromLocal8Bit(argv[0]));
    prepare_program_folder();
    setup_logging();

    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    spdlog::debug("{}", to_notation(to_json(arguments)));
    // Help and usage errors are printed past the log's buffer.
    flush_log();
    if (argc < 2) {
        return window_main(argc, argv);
    }

    const auto parsed = parse_arguments(arguments);
    if (const int* exit_status = std::get_if<int>(&parsed)) {
        return *exit_status;
    }
    const Arguments& args = std::get<Arguments>(parsed);
    Json shown = Json::object();
    shown["scripts"] = to_json(args.scripts);
    shown["runtimes"] = args.runtimes;
    spdlog::debug("{}", to_notation(shown));
    return single_run(args.scripts, args.runtimes, args.speed, argc, argv);
}
