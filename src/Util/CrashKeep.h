#pragma once

#include <cstddef>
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

// Writes " (signal N)" and a newline into `out`, which holds at least 32
// bytes, and gives its length. Allocates nothing, so a signal handler may call it.
inline std::size_t signal_tail(int number, char* out) {
    std::size_t length = 0;
    for (const char c : " (signal ") {
        if (c != '\0') {
            out[length++] = c;
        }
    }
    char digits[12];
    std::size_t count = 0;
    for (unsigned value = static_cast<unsigned>(number); count == 0 || value > 0; value /= 10) {
        digits[count++] = static_cast<char>('0' + value % 10);
    }
    while (count > 0) {
        out[length++] = digits[--count];
    }
    out[length++] = ')';
    out[length++] = '\n';
    return length;
}

} // namespace reprisa
