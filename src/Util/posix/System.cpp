#include "Util/System.h"

#include "Util/Error.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace reprisa {

std::string operating_system_name() {
    utsname name{};
    if (uname(&name) != 0) {
        throw Error("Cannot tell the operating system's name");
    }
    return name.sysname;
}

bool names_a_folder(std::string_view program) {
    return program.find('/') != std::string_view::npos;
}

bool address_in_program(const void* address) {
    static void* const own_base = [] {
        Dl_info info{};
        dladdr(reinterpret_cast<void*>(&address_in_program), &info);
        return info.dli_fbase;
    }();
    Dl_info info{};
    return dladdr(address, &info) != 0 && info.dli_fbase == own_base;
}

SymbolName symbol_name(const void* address) {
    SymbolName symbol;
    Dl_info info{};
    if (dladdr(address, &info) == 0) {
        return symbol;
    }
    symbol.file = info.dli_fname != nullptr ? info.dli_fname : "";
    if (info.dli_sname != nullptr) {
        int status = 0;
        char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        symbol.function = status == 0 && demangled != nullptr ? demangled : info.dli_sname;
        std::free(demangled);
    }
    return symbol;
}

bool has_standard_output() {
    return fcntl(STDOUT_FILENO, F_GETFD) != -1;
}

void write_standard_output(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void ignore_broken_pipes() {
    std::signal(SIGPIPE, SIG_IGN);
}

void use_fine_timers() {
#ifdef __linux__
    // The default 50 us timer slack of the thread.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
}

void run_program_beside_in_place(const char* name, char** argv) {
    std::string path = name;
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        self[length] = '\0';
        const char* slash = std::strrchr(self, '/');
        path = std::string(self, slash != nullptr ? static_cast<std::size_t>(slash - self + 1) : 0) + path;
    }
    execv(path.c_str(), argv);
    std::fprintf(stderr, "Cannot start the window program '%s': %s\n", path.c_str(), std::strerror(errno));
}

} // namespace reprisa
