#include "Plugin/LuaShared.h"

#include "Util/posix/ProcessGuard.h"

#include <lua.hpp>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace reprisa::lua {
namespace {

// The command's guard, and the program's end of its status pipe;
// -1 when it did not start.
struct Command {
    pid_t guard = -1;
    int status = -1;
};

// The guard of every command that may still have a process running, and the
// guard behind each io.popen stream; guarded by `commands_mutex`. A guard
// stays listed until it is reaped, so a stop never signals a number the
// system gave again.
std::mutex commands_mutex;
std::vector<pid_t> guards;
std::unordered_map<FILE*, Command> stream_guards;

// How often a wait looks at the stop flag.
constexpr int kWaitSliceMs = 20;

// Where the command's end of a pipe goes: none, or its standard output
// (io.popen "r") or input ("w").
struct Redirect {
    int fd = -1;
    int target = -1;
};

// "/proc/<pid>/stat" into `path`; system calls only.
void stat_path(long pid, char (&path)[32]) {
    char digits[12];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + pid % 10);
        pid /= 10;
    } while (pid > 0 && count < sizeof digits);
    std::memcpy(path, "/proc/", 6);
    std::size_t end = 6;
    while (count > 0) {
        path[end++] = digits[--count];
    }
    std::memcpy(path + end, "/stat", 6);
}

// The parent of process `pid` as /proc tells it; 0 when it cannot be read.
long parent_of(long pid) {
    char path[32];
    stat_path(pid, path);
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return 0;
    }
    char stat[512];
    const ssize_t size = read(file, stat, sizeof stat - 1);
    close(file);
    if (size <= 0) {
        return 0;
    }
    stat[size] = '\0';
    // "pid (name) state ppid ...": the name may hold any byte, so the fields
    // start after its last ')'.
    const char* fields = std::strrchr(stat, ')');
    if (fields == nullptr || fields[1] != ' ' || fields[2] == '\0' || fields[3] != ' ') {
        return 0;
    }
    long parent = 0;
    for (const char* c = fields + 4; *c >= '0' && *c <= '9' && parent < 1'000'000'000; ++c) {
        parent = parent * 10 + (*c - '0');
    }
    return parent;
}

// Kills every child of the calling process; gives how many, or -1 without a
// readable /proc. System calls only (no directory stream, which allocates).
int kill_children() {
    const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) {
        return -1;
    }
    const long self = getpid();
    int killed = 0;
    alignas(8) char entries[4096];
    for (;;) {
        const long size = syscall(SYS_getdents64, proc, entries, sizeof entries);
        if (size <= 0) {
            break;
        }
        for (long at = 0; at < size;) {
            // A linux_dirent64: inode (8 bytes), offset (8), record length
            // (2), type (1), then the name.
            unsigned short length = 0;
            std::memcpy(&length, entries + at + 16, sizeof length);
            const char* name = entries + at + 19;
            at += length;
            long pid = 0;
            for (const char* c = name; *c != '\0' && pid >= 0; ++c) {
                pid = *c >= '0' && *c <= '9' && pid < 1'000'000'000 ? pid * 10 + (*c - '0') : -1;
            }
            if (pid > 0 && pid != self && parent_of(pid) == self && kill(static_cast<pid_t>(pid), SIGKILL) == 0) {
                ++killed;
            }
        }
    }
    close(proc);
    return killed;
}

// Closes every descriptor but `kept`; system calls only.
void close_all_but(int kept) {
    const auto below = static_cast<unsigned>(kept);
    if ((kept == 0 || syscall(SYS_close_range, 0u, below - 1, 0u) == 0) &&
        syscall(SYS_close_range, below + 1, ~0u, 0u) == 0) {
        return;
    }
    rlimit open_files{};
    getrlimit(RLIMIT_NOFILE, &open_files);
    const auto last = static_cast<int>(std::min<rlim_t>(open_files.rlim_cur, 65536));
    for (int fd = 0; fd < last; ++fd) {
        if (fd != kept) {
            close(fd);
        }
    }
}

// Ends every process the command left: the guard is their subreaper, so each
// one whose parent ended became its child. Killing the children makes their
// own children the guard's, and so on down, until none is left. The shell's
// status goes out only then, so a command stopped has left nothing behind.
[[noreturn]] void end_descendants(pid_t shell, bool shell_reaped, int status_fd) {
    int shell_status = W_EXITCODE(0, SIGKILL);
    if (!shell_reaped) {
        // The shell's group at once; the rest below.
        kill(-shell, SIGKILL);
    }
    for (;;) {
        const int killed = kill_children();
        int status = 0;
        const pid_t ended = waitpid(-1, &status, killed > 0 ? 0 : WNOHANG);
        if (ended == shell) {
            shell_status = status;
        }
        if ((ended < 0 && errno == ECHILD) || (ended == 0 && killed < 0)) {
            break; // none left, or no way to find them
        }
        if (ended == 0) {
            usleep(1000); // one that /proc did not list yet
        }
    }
    report_status(status_fd, shell_status);
    _exit(0);
}

// The first child leads a process group of its own and runs the command in a
// second, led by the shell. Forked from a threaded program, so it makes
// system calls only. It is the subreaper of everything the command starts, also of children that
// leave the group (setsid, a double fork): it stays while any of them runs,
// and ends them all when told to stop or when the program ends however it
// ends (the system tells it with SIGTERM). The shell's wait status goes to
// the program through `status_fd` when the shell ends.
[[noreturn]] void guard_command(const char* command, Redirect redirect, pid_t program, int status_fd) {
    sigset_t watched;
    become_guard(program, watched);
    // Shares the guard's memory until it runs the shell: copying the
    // program's pages a second time would cost more than the command.
    const pid_t shell = vfork();
    if (shell == 0) {
        setpgid(0, 0);
        // The command starts as from a shell: no blocked signals, and SIGPIPE
        // ends it (the program ignores it, which exec would keep).
        signal(SIGPIPE, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (redirect.fd >= 0) {
            if (redirect.fd == redirect.target) {
                fcntl(redirect.fd, F_SETFD, 0);
            } else {
                dup2(redirect.fd, redirect.target);
            }
        }
        execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
        _exit(127);
    }
    // The guard never runs another program, so no descriptor closes on exec
    // here: it closes all but its status pipe, or the pipe of this or another
    // command would never see its end.
    close_all_but(status_fd);
    if (shell < 0) {
        report_status(status_fd, W_EXITCODE(127, 0));
        _exit(127);
    }
    // Also set here, so that the group exists before the shell runs.
    setpgid(shell, shell);
    for (;;) {
        int number = 0;
        if (sigwait(&watched, &number) != 0) {
            continue;
        }
        if (number == SIGTERM) {
            end_descendants(shell, status_fd < 0, status_fd);
        }
        // Reaps the shell and whatever it left that ended; the guard ends
        // with the last of them.
        for (;;) {
            int status = 0;
            const pid_t ended = waitpid(-1, &status, WNOHANG);
            if (ended == shell) {
                report_status(status_fd, status);
            }
            if (ended < 0 && errno == ECHILD && status_fd < 0) {
                _exit(0);
            }
            if (ended <= 0) {
                break;
            }
        }
    }
}

// Reaps the guards that ended; `commands_mutex` held.
void reap_guards() {
    std::erase_if(guards, [](pid_t guard) { return waitpid(guard, nullptr, WNOHANG) == guard; });
}

// The started command, or no guard with errno set.
Command start_command(const char* command, Redirect redirect) {
    int status[2];
    if (pipe2(status, O_CLOEXEC) != 0) {
        return {};
    }
    const pid_t program = getpid();
    std::lock_guard lock(commands_mutex);
    reap_guards();
    const pid_t guard = fork();
    if (guard == 0) {
        guard_command(command, redirect, program, status[1]);
    }
    const int failure = errno;
    close(status[1]);
    if (guard < 0) {
        close(status[0]);
        errno = failure;
        return {};
    }
    // Also set here, so that the group exists before the child runs.
    setpgid(guard, guard);
    guards.push_back(guard);
    return {guard, status[0]};
}

// Tells a listed guard to end its command and everything it started.
void stop_guard(pid_t guard) {
    std::lock_guard lock(commands_mutex);
    if (std::find(guards.begin(), guards.end(), guard) != guards.end()) {
        kill(guard, SIGTERM);
    }
}

// Waits for the shell's status, and ends the command and all it started once
// a stop is raised (one raised before the command was listed, too); gives
// the status with errno 0, or -1 with errno set. Processes the command left
// running keep running until a stop or the program's end.
int wait_for_command(Command command) {
    int status = 0;
    std::size_t got = 0;
    for (;;) {
        if (stop_pending()) {
            stop_guard(command.guard);
        }
        pollfd ready{command.status, POLLIN, 0};
        if (poll(&ready, 1, kWaitSliceMs) <= 0) {
            continue;
        }
        const ssize_t size = read(command.status, reinterpret_cast<char*>(&status) + got, sizeof status - got);
        if (size > 0) {
            got += static_cast<std::size_t>(size);
        }
        if (got == sizeof status || size == 0 || (size < 0 && errno != EINTR && errno != EAGAIN)) {
            break;
        }
    }
    close(command.status);
    if (got == sizeof status) {
        errno = 0;
        return status;
    }
    // The guard ended without a word (killed from outside): its own end is
    // the command's.
    std::lock_guard lock(commands_mutex);
    const bool reaped = waitpid(command.guard, &status, 0) == command.guard;
    const int failure = errno;
    std::erase(guards, command.guard);
    errno = reaped ? 0 : failure;
    return reaped ? status : -1;
}

int run_command(const char* command, Redirect redirect) {
    const Command started = start_command(command, redirect);
    return started.guard < 0 ? -1 : wait_for_command(started);
}

int os_execute(lua_State* state) {
    const char* command = luaL_optstring(state, 1, nullptr);
    if (command == nullptr) {
        lua_pushboolean(state, 1); // a shell is there
        return 1;
    }
    const int status = run_command(command, {});
    return luaL_execresult(state, status);
}

int close_command_stream(lua_State* state) {
    auto* stream = static_cast<luaL_Stream*>(luaL_checkudata(state, 1, LUA_FILEHANDLE));
    Command command;
    {
        std::lock_guard lock(commands_mutex);
        const auto found = stream_guards.find(stream->f);
        if (found != stream_guards.end()) {
            command = found->second;
            stream_guards.erase(found);
        }
    }
    std::fclose(stream->f);
    errno = EBADF;
    const int status = command.guard > 0 ? wait_for_command(command) : -1;
    return luaL_execresult(state, status);
}

int io_popen(lua_State* state) {
    const char* command = luaL_checkstring(state, 1);
    const char* mode = luaL_optstring(state, 2, "r");
    auto* stream = static_cast<luaL_Stream*>(lua_newuserdatauv(state, sizeof(luaL_Stream), 0));
    stream->f = nullptr;
    stream->closef = nullptr; // closed until it is open
    luaL_setmetatable(state, LUA_FILEHANDLE);
    const bool reading = mode[0] == 'r';
    luaL_argcheck(state, (reading || mode[0] == 'w') && mode[1] == '\0', 2, "invalid mode");
    int ends[2];
    errno = 0;
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return luaL_fileresult(state, 0, command);
    }
    const int ours = reading ? ends[0] : ends[1];
    const int theirs = reading ? ends[1] : ends[0];
    const Command started = start_command(command, {theirs, reading ? STDOUT_FILENO : STDIN_FILENO});
    const int failure = errno;
    close(theirs);
    FILE* file = started.guard > 0 ? fdopen(ours, mode) : nullptr;
    if (file == nullptr) {
        close(ours);
        if (started.guard > 0) {
            stop_guard(started.guard);
            wait_for_command(started);
        }
        errno = failure;
        return luaL_fileresult(state, 0, command);
    }
    {
        std::lock_guard lock(commands_mutex);
        stream_guards[file] = started;
    }
    stream->f = file;
    stream->closef = close_command_stream;
    return 1;
}

} // namespace

void replace_shell_commands(lua_State* state) {
    lua_getglobal(state, "os");
    lua_pushcfunction(state, os_execute);
    lua_setfield(state, -2, "execute");
    lua_pop(state, 1);
    lua_getglobal(state, "io");
    lua_pushcfunction(state, io_popen);
    lua_setfield(state, -2, "popen");
    lua_pop(state, 1);
}

void end_shell_commands() {
    std::lock_guard lock(commands_mutex);
    reap_guards();
    for (const pid_t guard : guards) {
        kill(guard, SIGTERM);
    }
}

} // namespace reprisa::lua
