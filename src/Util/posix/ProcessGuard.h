#pragma once

#include <csignal>
#include <sys/types.h>

// What a guard process needs: a child forked from a threaded program that
// starts one program under it and ends everything that program leaves. Linux
// only (prctl); system calls only, since a forked child of a threaded program
// may not allocate.
namespace reprisa {

// Makes the calling process, just forked by `parent`, a guard: it leads a
// process group of its own, takes SIGCHLD and SIGTERM only through sigwait on
// `watched`, gets SIGTERM when `parent` ends (however it ends) and is the
// subreaper of every process started under it. Ends the process with status
// 127 when `parent` has already ended.
void become_guard(pid_t parent, sigset_t& watched);

// Sends a wait status through `status_fd` and closes it, once: the descriptor
// is -1 afterwards.
void report_status(int& status_fd, int status);

} // namespace reprisa
