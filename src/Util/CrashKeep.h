#pragma once

#include <string>

// What must outlive a crash or a power loss: a recording's journal. Each
// system has its own implementation (Util/posix, Util/windows).
namespace reprisa {

// Makes what was written through `handle` (a file descriptor) reach the disk,
// so that a power loss cannot take it. Returns false when the system refuses.
bool sync_to_disk(int handle);

// On a crash (SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL) the handler writes
// `note`, then " (signal N)" and a newline, on standard error, and lets the
// crash end the process as it would have. Main thread; an empty note says
// nothing more.
void note_on_crash(const std::string& note);

} // namespace reprisa
