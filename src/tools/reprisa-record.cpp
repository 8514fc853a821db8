// reprisa-record: records global input from a terminal into one script, with
// the window's listeners, delay rule and recording step, until the stop key.
// Every other end (a stop signal, a lost display, a failure) saves what was
// recorded by the same rules, then ends with a status that says how it ended.
// A journal keeps the events on disk as they come, for the ends that leave no
// time to save (a crash, SIGKILL, a power loss).

#include "Event/ScriptEvent.h"
#include "Recorder/RecordJournal.h"
#include "Recorder/RecordScript.h"
#include "Recorder/Recorder.h"
#include "Util/AbruptEnd.h"
#include "Util/AtomicFile.h"
#include "Util/CrashKeep.h"
#include "Util/Json.h"
#include "Util/Log.h"
#include "Util/Paths.h"
#include "startup/Startup.h"
#include "Util/StopSignals.h"
#include "Util/System.h"
#include "input/DesktopView.h"
#include "input/KeyVocabulary.h"
#include "input/Platform.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <spdlog/sinks/stdout_sinks.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>

using namespace reprisa;

namespace {

struct Options {
    QString output; // empty: a time-named file in scripts/
    bool force = false;
    std::string stop_key = "f9";
    bool moves = true;
    int move_interval_ms = 200;
    bool quiet = false;
    bool window_relative = false;
    Backend backend;
};

std::variant<Options, int> parse_options(const QStringList& arguments) {
    QCoreApplication::setApplicationName("reprisa-record");
    QCommandLineParser parser;
    parser.setApplicationDescription("Records keyboard and mouse input into a Reprisa script until the stop key "
                                     "(F9); SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2 and a lost display save it too.");
    const QCommandLineOption help({"h", "help"}, "Show this help message and exit");
    const QCommandLineOption output({"o", "output"}, "The script to write (default: a new time-named file in scripts/)",
                                    "FILE");
    const QCommandLineOption force("force", "Replace an existing -o file");
    const QCommandLineOption stop_key("stop-key", "The key that ends the recording (default f9)", "NAME", "f9");
    const QCommandLineOption no_moves("no-moves", "Record no mouse moves");
    const QCommandLineOption move_interval(
        "move-interval", "Least time since the last input for a mouse move to be kept (default 200)", "MS", "200");
    const QCommandLineOption quiet({"q", "quiet"}, "Print neither the listening nor the saved line");
    const QCommandLineOption window_relative(
        "window-relative", "Write each stretch of events made in one window as a sequence that plays relative to it");
    const InputCommandLine input_options(InputCommandLine::Use::records);
    parser.addOptions({help, output, force, stop_key, no_moves, move_interval, quiet, window_relative});
    input_options.add_to(parser);

    const auto usage_error = [&](const QString& message) {
        std::fprintf(stderr, "Usage: reprisa-record [options]\nreprisa-record: error: %s\n", qPrintable(message));
        return 2;
    };
    if (!parser.parse(arguments)) {
        return usage_error(parser.errorText());
    }
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText().replace("<executable_name>", "reprisa-record")), stdout);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        return usage_error("unexpected argument '" + parser.positionalArguments().front() + "'");
    }
    Options options;
    options.output = parser.value(output);
    options.force = parser.isSet(force);
    options.stop_key = parser.value(stop_key).toLower().toStdString();
    if (options.stop_key.empty()) {
        return usage_error("argument --stop-key: a key name is needed");
    }
    // A name the listener never reports would leave no way to stop but a signal.
    const bool one_character = parser.value(stop_key).toUcs4().size() == 1;
    if (!one_character && !keys::keysym_for_name(options.stop_key)) {
        return usage_error("argument --stop-key: unknown key name '" + parser.value(stop_key) +
                           "' (docs/keys.md lists the names)");
    }
    for (const keys::KeyAlias& alias : keys::key_aliases()) {
        if (alias.alias == options.stop_key) {
            options.stop_key = alias.name;
        }
    }
    options.moves = !parser.isSet(no_moves);
    bool is_integer = false;
    options.move_interval_ms = parser.value(move_interval).toInt(&is_integer);
    if (!is_integer || options.move_interval_ms < 0) {
        return usage_error("argument --move-interval: not a whole number of milliseconds: '" +
                           parser.value(move_interval) + "'");
    }
    options.quiet = parser.isSet(quiet);
    options.window_relative = parser.isSet(window_relative);
    if (parser.isSet(force) && options.output.isEmpty()) {
        return usage_error("--force needs -o");
    }
    InputOptions input;
    if (const auto problem = input_options.read(parser, input)) {
        return usage_error(*problem);
    }
    try {
        options.backend = configure_input(input);
    } catch (const InputOptionError& error) {
        return usage_error(QString::fromStdString(error.what()));
    }
    return options;
}

// Our own lines go to standard output; the log's lines would mix into them, so
// only its warnings and errors reach the terminal, on standard error. The log
// file keeps everything as usual.
void log_problems_to_stderr() {
    reprisa::move_console_log_to_stderr(spdlog::level::warn, "reprisa-record: %v");
}

std::string key_name(const ScriptEvent& event) {
    if (event.kind != EventKind::key || !event.key.name) {
        return {};
    }
    return QString::fromStdString(*event.key.name).toLower().toStdString();
}

// Turns delivered events into the record buffer. Owned by the main thread.
class Recording {
public:
    Recording(const Options& options, std::shared_ptr<DesktopView> desktop,
              std::unique_ptr<recorder::RecordJournal> journal)
        : options_(options), desktop_(std::move(desktop)), journal_(std::move(journal)) {}

    // Returns false once the stop key was pressed.
    bool take(ScriptEvent event) {
        if (stopped_) {
            return false;
        }
        const std::string key = key_name(event);
        const ActionInfo action = event.act ? action_info(*event.act) : ActionInfo{};
        const bool press = action.press == ActionPress::down;
        const bool release = action.press == ActionPress::up;
        if (!key.empty() && key == options_.stop_key) {
            // Its press ends the recording; its release, left from before the
            // start, is left out like the press.
            stopped_ = press;
            if (!stopped_) {
                carried_delay_ += event.delay.is_number() ? event.delay.get<double>() : 0.0;
            }
            return !stopped_;
        }
        // A release whose press came before the recording began (the Enter that
        // started this program) would play as a stray release.
        const std::string held =
            event.kind == EventKind::key ? "key " + key : "button " + std::to_string(static_cast<int>(action.button));
        bool keep = options_.moves || event.act != ActionType::mouse_move;
        if (press) {
            pressed_.insert(held);
        } else if (release) {
            keep = keep && pressed_.erase(held) > 0;
        }
        // What is left out keeps its time: the next kept event waits for both.
        const double delay = (event.delay.is_number() ? event.delay.get<double>() : 0.0) + carried_delay_;
        if (!keep) {
            carried_delay_ = delay;
            return true;
        }
        carried_delay_ = 0;
        event.set_delay(static_cast<long long>(delay));
        record_.push_back(recorder::to_record_entry(event, false));
        if (desktop_) {
            windows_.push_back(window_of(record_.back()));
        }
        if (journal_ && !catch_all("journal", [&] { journal_->add(record_.back()); })) {
            spdlog::warn("From here on the journal {} misses events; a crash would lose them",
                         journal_->path().toStdString());
            journal_.reset();
        }
        return true;
    }

    std::size_t events() const { return record_.size(); }
    // Null without a journal, or once it failed (it then stays as it was).
    recorder::RecordJournal* journal() const { return journal_.get(); }
    // The script to write: with --window-relative, stretches made in one window become sequences.
    Json script() const { return desktop_ ? recorder::group_by_window(record_, windows_) : record_; }

private:
    // Asked when the event arrives, a moment after it was made: close enough
    // for a window that stays put while it is used.
    std::optional<WindowInfo> window_of(const Json& entry) const {
        std::optional<WindowInfo> window;
        catch_all("window_of_entry",
                  [&] { window = recorder::window_of_entry(*desktop_, entry, ScreenWidth, ScreenHeight); });
        return window;
    }

    const Options& options_;
    std::shared_ptr<DesktopView> desktop_; // null: not recording relative to windows
    std::unique_ptr<recorder::RecordJournal> journal_;
    std::vector<std::optional<WindowInfo>> windows_; // beside record_
    Json record_ = Json::array();
    std::set<std::string> pressed_;
    double carried_delay_ = 0;
    bool stopped_ = false;
};

// What stands at an -o path that is not a regular file ("a FIFO"), or nothing.
std::optional<std::string> not_a_file(const QString& path) {
    const std::string kind = entry_kind(path);
    if (kind.empty() || kind == "a regular file") {
        return std::nullopt;
    }
    return "'" + path.toStdString() + "' is " + kind + "; -o needs the path of a regular file";
}

// Writes `text` to `path` whole or not at all, replacing what is there, which
// must be a regular file: a device, a FIFO or a link is never replaced.
void replace_file(const QString& path, const std::string& text) {
    const QFileInfo target(path);
    const QString temporary = target.dir().filePath("." + target.fileName() + "." +
                                                    QString::number(QCoreApplication::applicationPid()) + ".tmp");
    write_new_file(temporary, text);
    // Asked again at the last moment: it may have changed while recording.
    if (const auto refused = not_a_file(path)) {
        QFile::remove(temporary);
        throw Error(*refused);
    }
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        const std::string reason = std::strerror(errno);
        QFile::remove(temporary);
        throw Error("Cannot write '" + path.toStdString() + "': " + reason);
    }
}

// Keeps events that could not be saved where asked, and says where: a new
// temporary file with the whole script, else the journal as it stands, else
// the script on standard output.
void keep_elsewhere(const std::string& text, std::size_t events, recorder::RecordJournal* journal) {
    QString kept;
    try {
        kept = recorder::save_fallback(text);
        if (journal != nullptr) {
            journal->remove();
            note_on_crash({});
        }
    } catch (const std::exception& error) {
        spdlog::error("{}", error.what());
        if (journal != nullptr) {
            journal->sync();
            kept = journal->path();
        }
    }
    if (!kept.isEmpty()) {
        spdlog::error("The {} recorded events are kept in {}", events, kept.toStdString());
        std::fprintf(stderr, "The recording was saved to the temporary file %s instead\n", qPrintable(kept));
        return;
    }
    // Last resort: the document itself, so the events are not lost.
    spdlog::error("The recording follows on standard output");
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Saves where asked; on failure keeps the events elsewhere and says where.
// Returns the exit status.
int save(const Options& options, const Json& record, std::size_t events, recorder::RecordJournal* journal) {
    const std::string text = recorder::record_document(record);
    try {
        QString path;
        if (options.output.isEmpty()) {
            QDir().mkpath(to_abs_path({"scripts"}));
            path = recorder::save_recording(to_abs_path({"scripts"}), record, QDateTime::currentDateTime());
        } else if (options.force) {
            replace_file(options.output, text);
            path = options.output;
        } else {
            write_new_file(options.output, text);
            path = options.output;
        }
        if (journal != nullptr) {
            journal->remove();
            note_on_crash({});
        }
        spdlog::info("Saved {} events to {}", events, path.toStdString());
        if (!options.quiet) {
            std::printf("Saved %zu events to %s\n", events, qPrintable(path));
            std::fflush(stdout);
        }
        return 0;
    } catch (const std::exception& error) {
        spdlog::error("Cannot save the recording: {}", error.what());
    }
    keep_elsewhere(text, events, journal);
    return 1;
}

// How a recording ends when not by the stop key or a stop signal. Owned by
// the main thread; a thread that finds the display gone reads and writes the
// fields under `mutex`, `failed` from the thread that saw the failure.
struct Ending {
    std::mutex mutex;
    std::condition_variable saved_cv;
    bool saving = false;       // the main thread has begun to save
    bool saved = false;        // and is done
    bool display_lost = false; // the process ends at once after the save
    std::atomic<bool> failed{false};
};

int record(const Options& options, int& argc, char** argv) {
    // A device, a FIFO, a link or a folder is refused whatever --force says.
    if (const auto refused = options.output.isEmpty() ? std::nullopt : not_a_file(options.output)) {
        spdlog::error("{}", *refused);
        return 1;
    }
    if (!options.output.isEmpty() && !options.force &&
        (QFileInfo::exists(options.output) || QFileInfo(options.output).isSymLink())) {
        spdlog::error("'{}' exists; give --force to replace it", options.output.toStdString());
        return 1;
    }
    // Through the kernel's devices a listener with none would hear nothing.
    if (const std::string problem = options.backend.recording_input_problem(); !problem.empty()) {
        spdlog::error("{}", problem);
        return 1;
    }
    QCoreApplication app(argc, argv);
    std::unique_ptr<recorder::RecordJournal> journal;
    try {
        journal = std::make_unique<recorder::RecordJournal>(QDir::tempPath());
        spdlog::info("The events are kept in the journal {} until they are saved", journal->path().toStdString());
        note_on_crash("reprisa-record: crashed; the events recorded so far are in " + journal->path().toStdString());
    } catch (const std::exception& error) {
        spdlog::warn("{}; a crash would lose the recording", error.what());
    }
    Recording recording(options, options.window_relative ? options.backend.create_desktop_view() : nullptr,
                        std::move(journal));
    // At most the last second's events are not yet on the disk.
    QTimer sync_timer;
    QObject::connect(&sync_timer, &QTimer::timeout, [&recording] {
        if (recording.journal() != nullptr) {
            recording.journal()->sync();
        }
    });
    sync_timer.start(1000);
    Ending ending;
    // The handlers below refer to this frame.
    const auto forget_handlers = qScopeGuard([] {
        on_abrupt_end(nullptr);
        stop_watching_signals();
    });
    const auto quit = [&app] { QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection); };

    // SIGINT, SIGTERM, SIGHUP, SIGUSR1 and SIGUSR2 end the recording through the event loop.
    if (const std::string reason = quit_on_stop_signals(app); !reason.empty()) {
        spdlog::error("Cannot watch for signals: {}", reason);
        return 1;
    }
    // A closed standard output must not end the program before it has saved.
    ignore_broken_pipes();
    // A refused request (already logged) ends the recording like the stop key.
    watch_stop_failures([&] {
        ending.failed = true;
        quit();
    });
    // A lost display ends the process once this returns; the events
    // delivered so far are saved first, by the main thread as at any end.
    on_abrupt_end([&] {
        std::unique_lock lock(ending.mutex);
        if (QThread::currentThread() == app.thread()) {
            // Nobody else would save.
            if (!ending.saving) {
                ending.saving = true;
                lock.unlock();
                save(options, recording.script(), recording.events(), recording.journal());
            }
            return;
        }
        ending.display_lost = true;
        if (!ending.saving) {
            quit();
        }
        ending.saved_cv.wait(lock, [&] { return ending.saved; });
    });

    // Made on this thread at start, kept until the recording is saved.
    std::shared_ptr<recorder::RecorderFront> front;
    const bool listening = catch_all("setuphook", [&] {
        // Only records: no virtual device where the size is known without one.
        front = start_input(options.backend, false).recording;
        // A move is kept only past the interval; without moves, never, so no
        // dropped move shifts the delays of what is kept.
        front->set_interval(options.moves ? options.move_interval_ms : INT_MAX);
        front->set_callback(&app, [&](const ScriptEvent& event) {
            const auto going_on = catch_all("recording", [&] { return recording.take(event); });
            if (!going_on) {
                ending.failed = true;
            }
            if (!going_on.value_or(false)) {
                app.quit();
            }
        });
        front->setuphook(false);
        // As the player's F9: the stop key never reaches the focused application.
        front->keep_hotkeys({options.stop_key});
    });
    if (!listening) {
        return 1;
    }
    // Goes to standard error with the other warnings, and to the log.
    if (const std::string notice = front->position_notice(); !notice.empty()) {
        spdlog::warn("{}", notice);
    }
    spdlog::info("Recording until {}", options.stop_key);
    if (!options.quiet) {
        std::printf("Recording; press %s to stop\n",
                    QString::fromStdString(options.stop_key).toUpper().toLocal8Bit().constData());
        std::fflush(stdout);
    }
    // Whatever ends the loop, what was recorded is saved below.
    if (!catch_all("recording", [&] {
            app.exec();
            // Events already delivered before a signal still count.
            QCoreApplication::sendPostedEvents();
            front->dispose();
        })) {
        ending.failed = true;
    }
    {
        std::lock_guard lock(ending.mutex);
        ending.saving = true;
    }
    int status = save(options, recording.script(), recording.events(), recording.journal());
    bool display_lost = false;
    {
        std::lock_guard lock(ending.mutex);
        ending.saved = true;
        display_lost = ending.display_lost;
    }
    ending.saved_cv.notify_all();
    if (display_lost) {
        // The thread that found the loss ends the process; destructors would
        // talk to the server that is gone.
        for (;;) {
            QThread::sleep(1);
        }
    }
    // Saved where asked: 128+N after a signal other than INT and TERM, as a shell reports it.
    if (status == 0 && quit_signal() != 0) {
        status = 128 + quit_signal();
    } else if (ending.failed) {
        status = 1;
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    start_logging(argv[0]);
    log_problems_to_stderr();

    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const auto parsed = parse_options(arguments);
    if (const int* status = std::get_if<int>(&parsed)) {
        return *status;
    }
    const auto status = catch_all("reprisa-record", [&] { return record(std::get<Options>(parsed), argc, argv); });
    return status.value_or(1);
}
