#include "input/PrivateDesktop.h"

#include "Util/Log.h"
#include "Util/posix/ProcessGuard.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace reprisa {
namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks again at the display, the processes and the stop.
constexpr auto kPollInterval = std::chrono::milliseconds(50);
// How long a guard gives its processes to end on SIGTERM before it kills them.
constexpr int kGraceMs = 2000;
// What a display server's or window manager's output may fill: kept for the
// error when it fails, and never more, however long it talks.
constexpr off_t kOutputCap = 64 * 1024;

// The Debian package of each window manager the option knows.
const std::map<std::string, std::string> kWindowManagerPackages = {
    {"openbox", "openbox"},
    {"fluxbox", "fluxbox"},
    {"icewm", "icewm"},
    {"xfwm4", "xfwm4"},
    {"metacity", "metacity"},
    {"twm", "twm"},
    {"matchbox-window-manager", "matchbox-window-manager"},
};

std::optional<std::string> find_on_path(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        return access(name.c_str(), X_OK) == 0 ? std::optional(name) : std::nullopt;
    }
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t begin = 0;
    while (begin <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', begin), folders.size());
        std::string folder = folders.substr(begin, end - begin);
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        begin = end + 1;
    }
    return std::nullopt;
}

// "/proc/self/task/<pid>/children" of the calling (single-threaded) process,
// as numbers; system calls only, for a guard forked from a threaded program.
// Gives -1 where the kernel does not list children.
int children_of_self(pid_t (&out)[256]) {
    char path[64] = "/proc/self/task/";
    char digits[16];
    int count = 0;
    for (long pid = getpid(); pid > 0 && count < 15; pid /= 10) {
        digits[count++] = static_cast<char>('0' + pid % 10);
    }
    std::size_t at = std::strlen(path);
    while (count > 0) {
        path[at++] = digits[--count];
    }
    std::memcpy(path + at, "/children", 10);
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return -1;
    }
    char text[4096];
    const ssize_t size = read(file, text, sizeof text - 1);
    close(file);
    int found = 0;
    long number = -1;
    for (ssize_t i = 0; i <= size && found < 256; ++i) {
        const char c = i < size ? text[i] : ' ';
        if (c >= '0' && c <= '9') {
            number = (number < 0 ? 0 : number * 10) + (c - '0');
        } else if (number > 0) {
            out[found++] = static_cast<pid_t>(number);
            number = -1;
        }
    }
    return found;
}

void signal_descendants(pid_t group, int number) {
    kill(-group, number);
    pid_t children[256];
    const int count = children_of_self(children);
    for (int i = 0; i < count; ++i) {
        kill(children[i], number);
    }
}

// SIGTERM to the program's group and to everything left under the guard, a
// grace time, then SIGKILL until none is left. Processes that leave the group
// become the guard's children when their parent ends (it is their
// subreaper), so each round finds the next level down.
[[noreturn]] void end_everything(pid_t program, int status_fd) {
    signal_descendants(program, SIGTERM);
    for (int waited = 0; waited < kGraceMs; waited += 10) {
        int status = 0;
        pid_t ended = 0;
        while ((ended = waitpid(-1, &status, WNOHANG)) > 0) {
            if (ended == program) {
                report_status(status_fd, status);
            }
        }
        if (ended < 0 && errno == ECHILD) {
            report_status(status_fd, W_EXITCODE(0, SIGTERM));
            _exit(0);
        }
        usleep(10'000);
    }
    for (;;) {
        signal_descendants(program, SIGKILL);
        int status = 0;
        const pid_t ended = waitpid(-1, &status, 0);
        if (ended == program) {
            report_status(status_fd, status);
        }
        if (ended < 0 && errno == ECHILD) {
            break;
        }
    }
    report_status(status_fd, W_EXITCODE(0, SIGKILL));
    _exit(0);
}

// The arguments of one process, made before the fork: the guard calls no
// allocating function.
struct Launch {
    std::string what; // for messages: "Xvfb", "openbox", "--start 'xterm'"
    std::string path;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    int output = -1;    // standard output and error; -1: the player's
    int passed_fd = -1; // kept open in the program
    int status_write = -1;
};

// The guard: a process of its own group that runs the program in another,
// is the subreaper of everything the program starts, and ends it all on
// SIGTERM, which the system also sends it when the player's main thread ends
// (however the player ends, SIGKILL too). It writes the program's wait status
// into its status pipe when the program ends, and ends with the last process
// under it.
[[noreturn]] void guard(const char* path, char* const* argv, char* const* envp, int output, int passed_fd,
                        int status_fd, pid_t player) {
    sigset_t watched;
    become_guard(player, watched);
    const pid_t program = fork();
    if (program == 0) {
        setpgid(0, 0);
        // As from a shell: default signals, none blocked (the player blocks
        // its stop signals, and a mask survives exec).
        for (const int number : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2}) {
            signal(number, SIG_DFL);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
        }
        if (output >= 0) {
            dup2(output, 1);
            dup2(output, 2);
        }
        // Nothing of the player's but what is passed: a log file or its lock
        // held open by an application would outlive the run's use of it.
        if (passed_fd > 3) {
            syscall(SYS_close_range, 3u, static_cast<unsigned>(passed_fd) - 1, 0u);
        }
        syscall(SYS_close_range, static_cast<unsigned>(std::max(passed_fd, 2)) + 1, ~0u, 0u);
        if (passed_fd >= 0) {
            fcntl(passed_fd, F_SETFD, 0);
        }
        execve(path, argv, envp);
        _exit(127);
    }
    // Only the status pipe stays open: a pipe end kept here would keep
    // another reader from its end of file.
    const auto kept = static_cast<unsigned>(status_fd);
    if ((kept > 0 && syscall(SYS_close_range, 0u, kept - 1, 0u) != 0) ||
        syscall(SYS_close_range, kept + 1, ~0u, 0u) != 0) {
        for (int fd = 0; fd < 65536; ++fd) {
            if (fd != status_fd) {
                close(fd);
            }
        }
    }
    if (program < 0) {
        report_status(status_fd, W_EXITCODE(127, 0));
        _exit(127);
    }
    setpgid(program, program);
    for (;;) {
        int number = 0;
        if (sigwait(&watched, &number) != 0) {
            continue;
        }
        if (number == SIGTERM) {
            end_everything(program, status_fd);
        }
        for (;;) {
            int status = 0;
            const pid_t ended = waitpid(-1, &status, WNOHANG);
            if (ended == program) {
                report_status(status_fd, status);
            }
            if (ended < 0 && errno == ECHILD) {
                _exit(0);
            }
            if (ended <= 0) {
                break;
            }
        }
    }
}

// One process under its guard, as the player sees it. Main thread only.
struct Process {
    std::string what;
    pid_t guard = -1;
    int status_read = -1;
    std::optional<int> status; // the program's wait status once it ended

    // Whether the program has ended (its status read).
    bool ended() {
        if (!status && status_read >= 0) {
            int value = 0;
            const ssize_t size = read(status_read, &value, sizeof value);
            if (size == sizeof value) {
                status = value;
            } else if (size == 0) {
                status = W_EXITCODE(127, 0); // the guard went without saying
            }
        }
        return status.has_value();
    }
};

std::string describe_status(int status) {
    if (WIFSIGNALED(status)) {
        return "was killed by signal " + std::to_string(WTERMSIG(status));
    }
    const int code = WEXITSTATUS(status);
    return code == 127 ? "could not be run (status 127)" : "ended with status " + std::to_string(code);
}

Process launch(const Launch& how) {
    int status_pipe[2];
    if (pipe2(status_pipe, O_CLOEXEC) != 0) {
        throw PrivateDesktopError("Cannot make a pipe for " + how.what + ": " + std::strerror(errno), 1);
    }
    std::vector<char*> argv;
    for (const std::string& argument : how.arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& variable : how.environment) {
        envp.push_back(const_cast<char*>(variable.c_str()));
    }
    envp.push_back(nullptr);
    const pid_t player = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        close(status_pipe[0]);
        guard(how.path.c_str(), argv.data(), envp.data(), how.output, how.passed_fd, status_pipe[1], player);
    }
    close(status_pipe[1]);
    if (pid < 0) {
        close(status_pipe[0]);
        throw PrivateDesktopError("Cannot start " + how.what + ": " + std::strerror(errno), 1);
    }
    fcntl(status_pipe[0], F_SETFL, O_NONBLOCK);
    spdlog::debug("Started {} under guard {}", how.what, pid);
    return Process{how.what, pid, status_pipe[0], std::nullopt};
}

// A file in memory that keeps the first kOutputCap bytes a process writes.
int capped_output(const char* name) {
    const int fd = memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        return -1;
    }
    if (ftruncate(fd, kOutputCap) != 0 || fcntl(fd, F_ADD_SEALS, F_SEAL_GROW | F_SEAL_SHRINK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The last line a capped output holds, for an error message.
std::string last_line(int fd) {
    if (fd < 0) {
        return {};
    }
    std::string text(static_cast<std::size_t>(kOutputCap), '\0');
    const ssize_t size = pread(fd, text.data(), text.size(), 0);
    text.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    text.resize(std::strlen(text.c_str()));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    const std::size_t start = text.rfind('\n');
    std::string line = start == std::string::npos ? text : text.substr(start + 1);
    if (line.size() > 300) {
        line.resize(300);
    }
    for (char& c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
            c = '?';
        }
    }
    return line;
}

// What the display shows of its top-level windows, through an XCB connection
// of the player's own.
class DisplayWatch {
public:
    explicit DisplayWatch(const std::string& name) {
        int screen_number = 0;
        connection_ = xcb_connect(name.c_str(), &screen_number);
        if (xcb_connection_has_error(connection_) != 0) {
            xcb_disconnect(connection_);
            connection_ = nullptr;
            throw PrivateDesktopError("Cannot connect to the private display " + name, 1);
        }
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (int i = 0; i < screen_number && screens.rem > 0; ++i) {
            xcb_screen_next(&screens);
        }
        root_ = screens.data->root;
        client_list_ = atom("_NET_CLIENT_LIST");
        wm_check_ = atom("_NET_SUPPORTING_WM_CHECK");
        wm_selection_ = atom("WM_S" + std::to_string(screen_number));
    }
    ~DisplayWatch() {
        if (connection_ != nullptr) {
            xcb_disconnect(connection_);
        }
    }
    DisplayWatch(const DisplayWatch&) = delete;
    DisplayWatch& operator=(const DisplayWatch&) = delete;

    bool broken() const { return xcb_connection_has_error(connection_) != 0; }

    // A window manager has taken the screen (ICCCM's selection, or EWMH's check window).
    bool manager_ready() {
        auto* owner =
            xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, wm_selection_), nullptr);
        const bool owned = owner != nullptr && owner->owner != XCB_WINDOW_NONE;
        std::free(owner);
        return owned || !windows_of(root_, wm_check_).empty();
    }

    // The top-level windows that are mapped: the manager's clients where it
    // lists them, else the root's mapped children that are no menus or tips.
    std::set<std::uint32_t> mapped_windows() {
        std::set<std::uint32_t> mapped;
        std::vector<std::uint32_t> candidates = windows_of(root_, client_list_);
        const bool listed = !candidates.empty() || manager_ready();
        if (!listed) {
            auto* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
            if (tree != nullptr) {
                const xcb_window_t* children = xcb_query_tree_children(tree);
                candidates.assign(children, children + xcb_query_tree_children_length(tree));
                std::free(tree);
            }
        }
        for (const std::uint32_t window : candidates) {
            auto* attributes =
                xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
            if (attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                (listed || attributes->override_redirect == 0)) {
                mapped.insert(window);
            }
            std::free(attributes);
        }
        return mapped;
    }

private:
    xcb_atom_t atom(const std::string& name) {
        auto* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
            nullptr);
        const xcb_atom_t value = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return value;
    }

    std::vector<std::uint32_t> windows_of(xcb_window_t window, xcb_atom_t property) {
        std::vector<std::uint32_t> windows;
        // At most 4096 windows: a list longer than that is no desktop under test.
        auto* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, property, XCB_ATOM_WINDOW, 0, 4096), nullptr);
        if (reply != nullptr && reply->format == 32) {
            const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
            const int count = xcb_get_property_value_length(reply) / 4;
            windows.assign(values, values + std::max(count, 0));
        }
        std::free(reply);
        return windows;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t client_list_ = 0;
    xcb_atom_t wm_check_ = 0;
    xcb_atom_t wm_selection_ = 0;
};

// Made, started and destroyed on the main thread, whose end the guards are
// told of; nothing here is touched by another thread.
class LinuxPrivateDesktop final : public PrivateDesktop {
public:
    ~LinuxPrivateDesktop() override { stop_all(); }

    std::string display_name() const override { return display_; }

    void start(const PrivateDesktopOptions& options, const StopCheck& stop) {
        const auto xvfb = find_on_path("Xvfb");
        if (!xvfb) {
            throw PrivateDesktopError("Xvfb is not installed: install the Debian package xvfb", 2);
        }
        std::optional<std::string> manager;
        if (options.window_manager != "none") {
            manager = find_on_path(options.window_manager);
            if (!manager) {
                const auto package = kWindowManagerPackages.find(options.window_manager);
                throw PrivateDesktopError(
                    "The window manager '" + options.window_manager + "' is not installed: " +
                        (package != kWindowManagerPackages.end()
                             ? "install the Debian package " + package->second
                             : std::string("install the package that has it, or give --wm openbox (the Debian "
                                           "package openbox) or --wm none")),
                    2);
            }
        }
        start_display(*xvfb, options, stop);
        DisplayWatch watch(display_);
        if (manager) {
            start_manager(*manager, options, stop, watch);
        }
        for (const std::string& command : options.start_commands) {
            start_command(command, options, stop, watch);
        }
        spdlog::info("Private desktop {} ready ({}x{}, window manager {}, {} command(s) started)", display_,
                     options.width, options.height, options.window_manager, options.start_commands.size());
    }

private:
    // Stops every process, the commands and the manager before the server
    // they draw on, and reaps each guard by its PID.
    void stop_all() {
        for (auto process = processes_.rbegin(); process != processes_.rend(); ++process) {
            kill(process->guard, SIGTERM);
        }
        const auto give_up = Clock::now() + std::chrono::milliseconds(kGraceMs + 3000);
        for (auto process = processes_.rbegin(); process != processes_.rend(); ++process) {
            for (;;) {
                int status = 0;
                const pid_t ended = waitpid(process->guard, &status, WNOHANG);
                if (ended != 0) {
                    break;
                }
                if (Clock::now() > give_up) {
                    spdlog::warn("The guard of {} did not end; killing it", process->what);
                    kill(process->guard, SIGKILL);
                    waitpid(process->guard, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            close(process->status_read);
        }
        if (!processes_.empty()) {
            spdlog::info("Private desktop {} stopped", display_.empty() ? std::string("(not started)") : display_);
        }
        processes_.clear();
        for (const int fd : outputs_) {
            close(fd);
        }
        outputs_.clear();
    }

    std::vector<std::string> environment() const {
        std::vector<std::string> variables;
        for (char** variable = environ; *variable != nullptr; ++variable) {
            const std::string_view text(*variable);
            // The applications draw on this display only: a Wayland session's
            // socket would take them to the user's desktop.
            if (text.starts_with("DISPLAY=") || text.starts_with("WAYLAND_DISPLAY=") ||
                text.starts_with("XDG_SESSION_TYPE=") || text.starts_with("SESSION_MANAGER=")) {
                continue;
            }
            variables.emplace_back(text);
        }
        if (!display_.empty()) {
            variables.push_back("DISPLAY=" + display_);
            variables.emplace_back("XDG_SESSION_TYPE=x11");
        }
        return variables;
    }

    // Waits until `ready` or the time runs out; throws when the process ends
    // first (when `must_live`) or a stop comes.
    template <class Ready>
    void wait_until(Process& process, const PrivateDesktopOptions& options, const StopCheck& stop, bool must_live,
                    Ready&& ready, const std::string& not_ready) {
        const auto due = Clock::now() + options.ready_timeout;
        for (;;) {
            throw_if_stopped(stop, "the private desktop's start");
            if (ready()) {
                return;
            }
            if (must_live && process.ended()) {
                throw PrivateDesktopError(process.what + " " + describe_status(*process.status) +
                                              " before it was ready" + detail(process),
                                          1);
            }
            if (!must_live && process.ended() && (WIFSIGNALED(*process.status) || WEXITSTATUS(*process.status) != 0)) {
                throw PrivateDesktopError(
                    process.what + " failed: it " + describe_status(*process.status) + " before it mapped a window", 1);
            }
            if (Clock::now() >= due) {
                throw PrivateDesktopError(process.what + ": " + not_ready + " within " +
                                              std::to_string(options.ready_timeout.count()) + " ms (--ready-timeout)",
                                          1);
            }
            std::this_thread::sleep_for(kPollInterval);
        }
    }

    std::string detail(const Process& process) const {
        const auto output = process_outputs_.find(process.what);
        if (output == process_outputs_.end()) {
            return {};
        }
        const std::string line = last_line(output->second);
        return line.empty() ? std::string() : ": " + line;
    }

    void start_display(const std::string& xvfb, const PrivateDesktopOptions& options, const StopCheck& stop) {
        int display_pipe[2];
        if (pipe2(display_pipe, O_CLOEXEC) != 0) {
            throw PrivateDesktopError(std::string("Cannot make a pipe for Xvfb: ") + std::strerror(errno), 1);
        }
        Launch how;
        how.what = "Xvfb";
        how.path = xvfb;
        how.output = capped_output("Xvfb output");
        how.passed_fd = display_pipe[1];
        // -displayfd: the server takes the first free display itself and
        // writes its number once it accepts connections, so parallel runs
        // never pick the same one.
        how.arguments = {
            "Xvfb",      "-displayfd", std::to_string(display_pipe[1]),
            "-screen",   "0",          std::to_string(options.width) + "x" + std::to_string(options.height) + "x24",
            "-nolisten", "tcp",        "-noreset"};
        how.environment = environment();
        if (how.output >= 0) {
            outputs_.push_back(how.output);
            process_outputs_[how.what] = how.output;
        }
        try {
            processes_.push_back(launch(how));
        } catch (...) {
            close(display_pipe[0]);
            close(display_pipe[1]);
            throw;
        }
        close(display_pipe[1]);
        Process& server = processes_.back();
        std::string number;
        bool complete = false;
        const auto reader_done = [&] {
            pollfd wanted{display_pipe[0], POLLIN, 0};
            while (poll(&wanted, 1, 0) > 0) {
                char c = 0;
                if (read(display_pipe[0], &c, 1) != 1) {
                    return false;
                }
                if (c == '\n') {
                    complete = !number.empty();
                    return complete;
                }
                if (c < '0' || c > '9' || number.size() > 9) {
                    return false;
                }
                number += c;
            }
            return false;
        };
        try {
            wait_until(server, options, stop, true, reader_done, "no display number came");
        } catch (...) {
            close(display_pipe[0]);
            throw;
        }
        close(display_pipe[0]);
        display_ = ":" + number;
        // Read by everything that connects from here on: the input backend,
        // the desktop view, the commands.
        setenv("DISPLAY", display_.c_str(), 1);
        spdlog::info("Private display {} ({}x{})", display_, options.width, options.height);
    }

    void start_manager(const std::string& path, const PrivateDesktopOptions& options, const StopCheck& stop,
                       DisplayWatch& watch) {
        Launch how;
        how.what = options.window_manager;
        how.path = path;
        how.arguments = {options.window_manager};
        how.environment = environment();
        how.output = capped_output("window manager output");
        if (how.output >= 0) {
            outputs_.push_back(how.output);
            process_outputs_[how.what] = how.output;
        }
        processes_.push_back(launch(how));
        wait_until(
            processes_.back(), options, stop, true,
            [&] {
                if (watch.broken()) {
                    throw PrivateDesktopError("The private display " + display_ + " went away", 1);
                }
                return watch.manager_ready();
            },
            "it did not take the screen");
    }

    void start_command(const std::string& command, const PrivateDesktopOptions& options, const StopCheck& stop,
                       DisplayWatch& watch) {
        const std::set<std::uint32_t> before = watch.mapped_windows();
        Launch how;
        how.what = "--start '" + command + "'";
        how.path = "/bin/sh";
        how.arguments = {"sh", "-c", command};
        how.environment = environment();
        processes_.push_back(launch(how));
        wait_until(
            processes_.back(), options, stop, false,
            [&] {
                const std::set<std::uint32_t> now = watch.mapped_windows();
                return std::any_of(now.begin(), now.end(), [&](std::uint32_t id) { return !before.contains(id); });
            },
            "no window was mapped");
        spdlog::info("{} mapped a window", how.what);
    }

    std::string display_;
    std::vector<Process> processes_;
    std::vector<int> outputs_;
    std::map<std::string, int> process_outputs_;
};

} // namespace

std::unique_ptr<PrivateDesktop> start_private_desktop(const PrivateDesktopOptions& options, const StopCheck& stop) {
    auto desktop = std::make_unique<LinuxPrivateDesktop>();
    desktop->start(options, stop);
    return desktop;
}

} // namespace reprisa
