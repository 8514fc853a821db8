#include "Util/posix/ProcessGuard.h"

#include <cerrno>
#include <unistd.h>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace reprisa {

#ifdef __linux__
void become_guard(pid_t parent, sigset_t& watched) {
    setpgid(0, 0);
    sigemptyset(&watched);
    sigaddset(&watched, SIGCHLD);
    sigaddset(&watched, SIGTERM);
    sigprocmask(SIG_BLOCK, &watched, nullptr);
    signal(SIGCHLD, SIG_DFL);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have ended before the line above, and nothing would tell.
    if (getppid() != parent) {
        _exit(127);
    }
    prctl(PR_SET_CHILD_SUBREAPER, 1);
}
#endif

void report_status(int& status_fd, int status) {
    if (status_fd >= 0) {
        while (write(status_fd, &status, sizeof status) < 0 && errno == EINTR) {
        }
        close(status_fd);
        status_fd = -1;
    }
}

} // namespace reprisa
