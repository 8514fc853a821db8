#include "Util/System.h"

#include "Util/Error.h"

#include <cerrno>
#include <csignal>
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

} // namespace reprisa
