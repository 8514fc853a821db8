#include "Util/CrashKeep.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace reprisa {
namespace {

// The handler reads only these: the note is copied in before its length is set.
char note_text[8192];
volatile std::sig_atomic_t note_length = 0;

void write_all(const char* text, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(STDERR_FILENO, text, size);
        if (written <= 0) {
            return;
        }
        text += written;
        size -= static_cast<std::size_t>(written);
    }
}

void on_crash(int number) {
    const int saved_errno = errno;
    if (note_length > 0) {
        write_all(note_text, static_cast<std::size_t>(note_length));
        char tail[32];
        const std::size_t length = signal_tail(number, tail);
        write_all(tail, length);
    }
    errno = saved_errno;
    // The handler was reset on entry: the signal, raised again, now ends the
    // process as it would have (a core dump included), once this returns.
    std::raise(number);
}

// A crash from a stack overflow has no stack left for the handler.
void use_signal_stack() {
    static char stack[64 * 1024];
    stack_t alternative{};
    alternative.ss_sp = stack;
    alternative.ss_size = sizeof stack;
    sigaltstack(&alternative, nullptr);
}

} // namespace

bool sync_to_disk(int handle) {
#if defined(__APPLE__)
    return ::fsync(handle) == 0;
#else
    return ::fdatasync(handle) == 0;
#endif
}

void note_on_crash(const std::string& note) {
    note_length = 0;
    const std::size_t length = std::min(note.size(), sizeof note_text);
    std::memcpy(note_text, note.data(), length);
    note_length = static_cast<std::sig_atomic_t>(length);
    static std::once_flag installed;
    std::call_once(installed, [] {
        use_signal_stack();
        struct sigaction action {};
        action.sa_handler = on_crash;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_ONSTACK;
        for (const int number : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) {
            sigaction(number, &action, nullptr);
        }
    });
}

} // namespace reprisa
