#pragma once

#include "input/Platform.h"
#include "input/PrivateDesktop.h"
#include "Util/StopCheck.h"

#include <QCommandLineOption>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QCommandLineParser;

namespace reprisa {

class DesktopView;
class RunObserver;
class RunReport;

// How the player runs unattended (CI, cluster jobs): on a private desktop of
// its own, and with its results written for a machine to read.
struct UnattendedOptions {
    bool headless = false;
    PrivateDesktopOptions desktop;
    QString report_xml;  // JUnit XML; empty: none
    QString report_json; // the same as JSON; empty: none
    QString screenshots; // a folder for pictures of failures; empty: none
};

// The player's options for it. Made with the parser, before it parses; read
// after. Main thread.
class UnattendedOptionSet {
public:
    explicit UnattendedOptionSet(QCommandLineParser& parser);

    // The usage error's text, or nothing. A headless run plays through X11 on
    // its own display, so it sets the input backend; --screen is the size of
    // that display.
    std::optional<QString> read(const QCommandLineParser& parser, UnattendedOptions& options,
                                InputOptions& input) const;

private:
    QCommandLineOption headless_;
    QCommandLineOption window_manager_;
    QCommandLineOption start_;
    QCommandLineOption ready_timeout_;
    QCommandLineOption report_;
    QCommandLineOption report_json_;
    QCommandLineOption screenshots_;
};

// One unattended run of the player: the private desktop, which lives until
// the process exits, and the report of the run. Made, started and finished on
// the main thread; the observer is the runner's while it plays.
class UnattendedRun {
public:
    UnattendedRun(UnattendedOptions options, QStringList scripts, int run_times);
    ~UnattendedRun();
    UnattendedRun(const UnattendedRun&) = delete;
    UnattendedRun& operator=(const UnattendedRun&) = delete;

    // Starts the private desktop when the run is headless and checks that the
    // report's and the screenshots' folders can be written (said once when
    // not; the run goes on). Gives the exit status to end with when the
    // desktop cannot start (the error is logged), else nothing.
    std::optional<int> start(const StopCheck& stop);

    // What the runner tells of its results, or null when nothing is reported;
    // screenshots are taken from `desktop`.
    RunObserver* observer(std::shared_ptr<DesktopView> desktop);

    // Writes the reports once the runner has finished. Gives the exit status:
    // `run_status`, or 1 where that is 0 and a report or a screenshot could not
    // be written.
    int finish(int run_status);

private:
    UnattendedOptions options_;
    std::unique_ptr<RunReport> report_;
    bool report_failed_ = false;
};

} // namespace reprisa
