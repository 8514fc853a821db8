#include "Plugin/LuaShared.h"

#include <lua.hpp>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <unordered_map>
#include <vector>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace reprisa::lua {
namespace {

// The process groups of commands that still run, and the group behind each
// io.popen stream; guarded by `commands_mutex`. A group stays listed until its
// leader is reaped, so a stop never kills a number the system gave again.
std::mutex commands_mutex;
std::vector<pid_t> running_groups;
std::unordered_map<FILE*, pid_t> stream_groups;

// How often a wait looks at the stop flag.
constexpr int kWaitSliceMs = 20;

// Where the command's end of a pipe goes: none, or its standard output
// (io.popen "r") or input ("w").
struct Redirect {
    int fd = -1;
    int target = -1;
};

// The first child leads a process group of its own and runs the command in a
// second. Forked from a threaded program, so it makes system calls only. It
// ends the whole group when the program ends however it ends (the system
// tells it with SIGTERM), and otherwise ends as the command ended, so that
// the program reads the command's own status.
[[noreturn]] void guard_command(const char* command, Redirect redirect, pid_t program) {
    setpgid(0, 0);
    sigset_t watched;
    sigemptyset(&watched);
    sigaddset(&watched, SIGCHLD);
    sigaddset(&watched, SIGTERM);
    sigprocmask(SIG_BLOCK, &watched, nullptr);
    signal(SIGCHLD, SIG_DFL);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != program) {
        _exit(127);
    }
    // Shares the guard's memory until it runs the shell: copying the
    // program's pages a second time would cost more than the command.
    const pid_t shell = vfork();
    if (shell == 0) {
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
    // here: it closes them all, or the pipe of this or another command
    // would never see its end.
    if (syscall(SYS_close_range, 0u, ~0u, 0u) != 0) {
        rlimit open_files{};
        getrlimit(RLIMIT_NOFILE, &open_files);
        const auto last = static_cast<int>(std::min<rlim_t>(open_files.rlim_cur, 65536));
        for (int fd = 0; fd < last; ++fd) {
            close(fd);
        }
    }
    if (shell < 0) {
        _exit(127);
    }
    for (;;) {
        int number = 0;
        if (sigwait(&watched, &number) != 0) {
            continue;
        }
        if (number == SIGTERM) {
            kill(0, SIGKILL);
        }
        int status = 0;
        if (waitpid(shell, &status, WNOHANG) != shell) {
            continue;
        }
        if (WIFEXITED(status)) {
            _exit(WEXITSTATUS(status));
        }
        // Ends by the command's signal, without a core file of its own.
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        signal(WTERMSIG(status), SIG_DFL);
        sigset_t ending;
        sigemptyset(&ending);
        sigaddset(&ending, WTERMSIG(status));
        sigprocmask(SIG_UNBLOCK, &ending, nullptr);
        kill(getpid(), WTERMSIG(status));
        _exit(128 + WTERMSIG(status));
    }
}

// The group's number, or -1 with errno set.
pid_t start_command(const char* command, Redirect redirect) {
    const pid_t program = getpid();
    const pid_t group = fork();
    if (group == 0) {
        guard_command(command, redirect, program);
    }
    if (group > 0) {
        // Also set here, so that the group exists before the child runs.
        setpgid(group, group);
        std::lock_guard lock(commands_mutex);
        running_groups.push_back(group);
    }
    return group;
}

// Waits until the group's leader ends, and kills the group once a stop is
// raised (one raised before it was listed, too); gives its wait status with
// errno 0, or -1 with errno set.
int wait_for_command(pid_t group) {
    const int watch = static_cast<int>(syscall(SYS_pidfd_open, group, 0));
    int status = 0;
    pid_t ended = 0;
    int slice = 1;
    for (;;) {
        if (stop_pending()) {
            kill(-group, SIGKILL);
        }
        if (watch >= 0) {
            pollfd ready{watch, POLLIN, 0};
            poll(&ready, 1, kWaitSliceMs);
        }
        ended = waitpid(group, &status, WNOHANG);
        if (ended == group || (ended < 0 && errno != EINTR)) {
            break;
        }
        if (watch < 0) {
            // No process descriptors (an old kernel): short sleeps, growing.
            usleep(static_cast<useconds_t>(slice) * 1000);
            slice = std::min(slice * 2, kWaitSliceMs);
        }
    }
    const int failure = errno;
    if (watch >= 0) {
        close(watch);
    }
    {
        std::lock_guard lock(commands_mutex);
        running_groups.erase(std::remove(running_groups.begin(), running_groups.end(), group), running_groups.end());
    }
    errno = ended == group ? 0 : failure;
    return ended == group ? status : -1;
}

int run_command(const char* command, Redirect redirect) {
    const pid_t group = start_command(command, redirect);
    return group < 0 ? -1 : wait_for_command(group);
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
    pid_t group = -1;
    {
        std::lock_guard lock(commands_mutex);
        const auto found = stream_groups.find(stream->f);
        if (found != stream_groups.end()) {
            group = found->second;
            stream_groups.erase(found);
        }
    }
    std::fclose(stream->f);
    errno = EBADF;
    const int status = group > 0 ? wait_for_command(group) : -1;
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
    const pid_t group = start_command(command, {theirs, reading ? STDOUT_FILENO : STDIN_FILENO});
    const int failure = errno;
    close(theirs);
    FILE* file = group > 0 ? fdopen(ours, mode) : nullptr;
    if (file == nullptr) {
        close(ours);
        if (group > 0) {
            kill(-group, SIGKILL);
            wait_for_command(group);
        }
        errno = failure;
        return luaL_fileresult(state, 0, command);
    }
    {
        std::lock_guard lock(commands_mutex);
        stream_groups[file] = group;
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
    for (const pid_t group : running_groups) {
        kill(-group, SIGKILL);
    }
}

} // namespace reprisa::lua
