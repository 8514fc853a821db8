#include "startup/Unattended.h"

#include "startup/RunReport.h"
#include "Util/Log.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdlib>
#include <mutex>
#include <utility>

namespace reprisa {
namespace {

constexpr long long kLongestReadyTimeoutMs = 24LL * 3600 * 1000;

// Makes the folder (and those above it) when missing; the reason it cannot
// be written, or an empty text.
std::string folder_problem(const QString& folder) {
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir()) {
        return "it is not a folder";
    }
    if (!info.exists() && !QDir().mkpath(folder)) {
        return "it cannot be created";
    }
    if (!QFileInfo(folder).isWritable()) {
        return "it cannot be written";
    }
    return {};
}

// Writes `content` to `path` whole, replacing an earlier report; the reason
// when it cannot, or an empty text.
std::string write_report(const QString& path, const std::string& content) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(content.data(), static_cast<qint64>(content.size())) != static_cast<qint64>(content.size()) ||
        !file.commit()) {
        return file.errorString().toStdString();
    }
    return {};
}

// The private desktop of the run, stopped when the process exits. The input
// listeners (their threads hold connections to the display, and a lost
// connection ends the process as a failure) are made after it starts, and
// what is made later goes first at exit: they let go of the display before it
// ends. Main thread only.
std::unique_ptr<PrivateDesktop> running_desktop;

void keep_until_exit(std::unique_ptr<PrivateDesktop> desktop) {
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit([] { running_desktop.reset(); }); });
    running_desktop = std::move(desktop);
}

} // namespace

UnattendedOptionSet::UnattendedOptionSet(QCommandLineParser& parser)
    : headless_("headless", "Play on a private X display (Xvfb, its number chosen by the server) with a window "
                            "manager, after the --start commands have mapped their windows"),
      window_manager_("wm", "The window manager of --headless, a program on PATH, or none (default: openbox)", "name",
                      "openbox"),
      start_("start",
             "With --headless: run COMMAND (a shell command line, run by /bin/sh -c) on the private display and "
             "wait until it maps a window; may be given more than once, started in order",
             "COMMAND"),
      ready_timeout_("ready-timeout",
                     "With --headless: how long the display, the window manager and each --start command may take "
                     "to be ready, in milliseconds (default 30000)",
                     "MS", "30000"),
      report_("report", "Write the results as JUnit XML to FILE: a test case per script and pass", "FILE"),
      report_json_("report-json", "Write the results as JSON to FILE", "FILE"),
      screenshots_("screenshots",
                   "Save a PNG of the screen into DIR when a step fails, a wait runs out or a plugin function fails",
                   "DIR") {
    parser.addOption(headless_);
    parser.addOption(window_manager_);
    parser.addOption(start_);
    parser.addOption(ready_timeout_);
    parser.addOption(report_);
    parser.addOption(report_json_);
    parser.addOption(screenshots_);
}

std::optional<QString> UnattendedOptionSet::read(const QCommandLineParser& parser, UnattendedOptions& options,
                                                 InputOptions& input) const {
    options.headless = parser.isSet(headless_);
    if (!options.headless) {
        for (const QCommandLineOption* only_headless : {&window_manager_, &start_, &ready_timeout_}) {
            if (parser.isSet(*only_headless)) {
                return "argument --" + only_headless->names().constFirst() + ": only with --headless";
            }
        }
    }
    options.report_xml = parser.value(report_);
    options.report_json = parser.value(report_json_);
    options.screenshots = parser.value(screenshots_);
    for (const QCommandLineOption* path : {&report_, &report_json_, &screenshots_}) {
        if (parser.isSet(*path) && parser.value(*path).isEmpty()) {
            return "argument --" + path->names().constFirst() + ": needs a path";
        }
    }
    if (!options.headless) {
        return std::nullopt;
    }
    if (parser.positionalArguments().isEmpty()) {
        return QString("the following arguments are required: scripts");
    }
    if (input.backend && *input.backend != BackendKind::x11) {
        return "argument --backend: --headless plays through x11 on its own display, not " +
               QString::fromUtf8(backend_name(*input.backend).data(),
                                 static_cast<qsizetype>(backend_name(*input.backend).size()));
    }
    input.backend = BackendKind::x11;
    input.backend_source = "--headless";
    if (input.screen_width > 0 && input.screen_height > 0) {
        options.desktop.width = input.screen_width;
        options.desktop.height = input.screen_height;
    }
    options.desktop.window_manager = parser.value(window_manager_).toStdString();
    if (options.desktop.window_manager.empty()) {
        return QString("argument --wm: needs a program's name, or none");
    }
    for (const QString& command : parser.values(start_)) {
        if (command.trimmed().isEmpty()) {
            return QString("argument --start: needs a command");
        }
        options.desktop.start_commands.push_back(command.toStdString());
    }
    bool is_integer = false;
    const long long timeout = parser.value(ready_timeout_).toLongLong(&is_integer);
    if (!is_integer || timeout < 1 || timeout > kLongestReadyTimeoutMs) {
        return "argument --ready-timeout: must be a whole number of milliseconds from 1 to " +
               QString::number(kLongestReadyTimeoutMs) + ": '" + parser.value(ready_timeout_) + "'";
    }
    options.desktop.ready_timeout = std::chrono::milliseconds(timeout);
    return std::nullopt;
}

UnattendedRun::UnattendedRun(UnattendedOptions options, QStringList scripts, int run_times)
    : options_(std::move(options)) {
    if (!options_.report_xml.isEmpty() || !options_.report_json.isEmpty() || !options_.screenshots.isEmpty()) {
        report_ = std::make_unique<RunReport>(scripts, run_times);
    }
}

UnattendedRun::~UnattendedRun() = default;

std::optional<int> UnattendedRun::start(const StopCheck& stop) {
    // Said now, once, so a long run does not end before anyone learns it;
    // the run goes on and ends with a failure to report.
    const auto check = [&](QString& path, bool folder, const char* what) {
        if (path.isEmpty()) {
            return;
        }
        const QString checked = folder ? path : QFileInfo(path).absolutePath();
        if (const std::string problem = folder_problem(checked); !problem.empty()) {
            spdlog::error("Cannot write the {} into '{}': {}; the run goes on without it", what, checked.toStdString(),
                          problem);
            report_failed_ = true;
            path.clear();
        }
    };
    check(options_.report_xml, false, "JUnit report");
    check(options_.report_json, false, "JSON report");
    check(options_.screenshots, true, "screenshots");
    if (!options_.headless) {
        return std::nullopt;
    }
    try {
        keep_until_exit(start_private_desktop(options_.desktop, stop));
    } catch (const Stopped&) {
        spdlog::info("Stopped while the private desktop started");
        return 1;
    } catch (const PrivateDesktopError& error) {
        spdlog::error("{}", error.what());
        return error.exit_status();
    }
    return std::nullopt;
}

RunObserver* UnattendedRun::observer(std::shared_ptr<DesktopView> desktop) {
    if (report_ == nullptr) {
        return nullptr;
    }
    report_->use_desktop(std::move(desktop), options_.screenshots);
    return report_.get();
}

int UnattendedRun::finish(int run_status) {
    if (report_ != nullptr) {
        const RunResults results = report_->results();
        const auto write = [&](const QString& path, const std::string& content, const char* what) {
            if (path.isEmpty()) {
                return;
            }
            if (const std::string problem = write_report(path, content); !problem.empty()) {
                spdlog::error("Cannot write the {} '{}': {}", what, path.toStdString(), problem);
                report_failed_ = true;
            } else {
                spdlog::info("Wrote the {} '{}'", what, path.toStdString());
            }
        };
        write(options_.report_xml, junit_xml(results), "JUnit report");
        write(options_.report_json, results_json(results), "JSON report");
        if (report_->screenshot_failed()) {
            report_failed_ = true;
        }
    }
    return run_status == 0 && report_failed_ ? 1 : run_status;
}

} // namespace reprisa
