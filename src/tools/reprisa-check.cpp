// reprisa-check: reads script files as the player does and lists what would not
// play as written. Needs no display: it reads and links, and loads the plugins
// only to learn the names of their functions.

#include "Util/FileNames.h"
#include "Util/Json.h"
#include "Util/Json5.h"
#include "Util/Log.h"
#include "Util/Paths.h"
#include "Util/StopCheck.h"
#include "Util/StopSignals.h"
#include "script/Checks.h"
#include "script/Parser.h"
#include "input/Platform.h"
#include "Plugin/LuaBinding.h"
#include "Plugin/Manager.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>

namespace reprisa {
namespace {

// Prints the problems; true when there were none.
bool print(const DiagnosticList& diagnostics) {
    bool clean = true;
    for (const Diagnostic& diagnostic : diagnostics.items) {
        if (diagnostic.is_problem()) {
            std::cout << diagnostic.to_string() << '\n';
            clean = false;
        }
    }
    return clean;
}

// Notes tell what may surprise in a file that plays as written (an empty
// branch ends the script when taken); they come after the verdict.
void print_notes(const DiagnosticList& diagnostics) {
    for (Diagnostic diagnostic : diagnostics.items) {
        if (!diagnostic.is_problem()) {
            diagnostic.message = "note: " + diagnostic.message;
            std::cout << diagnostic.to_string() << '\n';
        }
    }
}

} // namespace
} // namespace reprisa

namespace {

// The signal that stopped the check, 0 while none has; set by the signal
// watcher's thread, read by the checking one.
std::atomic<int> stop_signal{0};
// Raised with it: plugin code that loads without end ends too.
std::atomic<bool> stopping{false};

int run(int argc, char** argv) {
    // Before any other thread starts: a stop signal then ends a long or
    // endless read (a FIFO, /dev/zero) the way it ends a run of the player.
    reprisa::watch_stop_signals([](int number) {
        int none = 0;
        stop_signal.compare_exchange_strong(none, number);
        stopping = true;
        reprisa::LuaHost::arm_stop_hook();
    });
    // Asked on this thread, in the middle of a read: the checker holds nothing
    // that needs letting go, so it ends here rather than free a long document
    // piece by piece on the way out.
    const reprisa::StopCheck stop = [] {
        if (const int number = stop_signal.load()) {
            std::cout.flush();
            std::cerr << "reprisa-check: stopped on signal " << number << std::endl;
            std::_Exit(128 + number);
        }
        return false;
    };
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("reprisa-check");
    // Nothing but our own output: the checker keeps no log, since the parser's
    // diagnostics come to it directly.
    spdlog::set_level(spdlog::level::off);

    QCommandLineParser parser;
    parser.setApplicationDescription("Checks Reprisa script files: reads each as the player does and lists what "
                                     "would not play as written.");
    parser.addHelpOption();
    const QCommandLineOption dump("dump", "Only read FILE and print its document as JSON.");
    parser.addOption(dump);
    const QCommandLineOption plugins_option(
        "plugins", "Check plugin function names against the plugins in DIR in place of the program's.", "DIR");
    parser.addOption(plugins_option);
    parser.addPositionalArgument("FILE", "Script files to check.", "FILE...");

    const auto usage_error = [&](const QString& message) {
        std::cerr << message.toStdString() << "\n\n" << parser.helpText().toStdString();
        return 2;
    };
    // File names are bytes: kept exactly, whatever they are.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << reprisa::file_name_from_bytes(argv[i]);
    }
    if (!parser.parse(arguments)) {
        return usage_error(parser.errorText());
    }
    if (parser.isSet("help")) {
        std::cout << parser.helpText().toStdString();
        return 0;
    }
    const QStringList files = parser.positionalArguments();
    if (files.isEmpty()) {
        return usage_error("No script file given.");
    }

    if (parser.isSet(dump)) {
        if (files.size() != 1) {
            return usage_error("--dump takes exactly one file.");
        }
        reprisa::DiagnosticList diagnostics;
        reprisa::ParseOptions options;
        options.sink = &diagnostics;
        options.stop = stop;
        const std::optional<reprisa::Json> document =
            reprisa::Parser::read_document(files[0], "Use Script Parser", options);
        if (!document) {
            reprisa::print(diagnostics);
            return 1;
        }
        std::cout << reprisa::json5::write(*document) << '\n';
        return 0;
    }

    // The plugins the player would load: those beside the program and the
    // installation's bundled ones, or the folder given.
    reprisa::set_program_path(reprisa::running_program_file(arguments.first()));
    QStringList plugin_roots;
    if (parser.isSet(plugins_option)) {
        const QString folder = parser.value(plugins_option);
        if (!QFileInfo(folder).isDir()) {
            return usage_error("--plugins: '" + folder + "' is not a folder.");
        }
        plugin_roots << folder;
    } else {
        plugin_roots << reprisa::to_abs_path({"plugins"});
        if (const QString bundled = reprisa::bundled_plugins_path(); !bundled.isEmpty()) {
            plugin_roots << bundled;
        }
    }
    QStringList visible_roots;
    for (const QString& root : plugin_roots) {
        if (QFileInfo(root).isDir()) {
            visible_roots << root;
        }
    }
    std::function<bool(std::string_view)> known_function;
    if (!visible_roots.isEmpty()) {
        reprisa::LuaHost::watch_stop_flag(&stopping);
        reprisa::PluginManager::reload(visible_roots);
        reprisa::LuaHost::watch_stop_flag(nullptr);
        known_function = [](std::string_view name) { return reprisa::PluginManager::registers(name); };
    }

    int status = 0;
    for (const QString& file : files) {
        const reprisa::DiagnosticList diagnostics =
            reprisa::check_script_file(file, reprisa::playable_key_name, stop, known_function);
        if (reprisa::print(diagnostics)) {
            std::cout << file.toStdString() << ": ok\n";
        } else {
            status = 1;
        }
        reprisa::print_notes(diagnostics);
    }
    if (!known_function) {
        std::cout << "note: no plugins folder at '" << QDir::toNativeSeparators(plugin_roots.join("', '")).toStdString()
                  << "'; plugin function names were not checked (--plugins DIR names one)\n";
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const int status = run(argc, argv);
        // A stop that came after the last read still ends the check as stopped.
        return stop_signal.load() != 0 ? 128 + stop_signal.load() : status;
    } catch (const std::exception& error) {
        std::cerr << "reprisa-check: " << error.what() << '\n';
        return 1;
    }
}
