#include "Util/CrashKeep.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <io.h>
#include <mutex>

namespace reprisa {
namespace {

// The handler reads only these: the note is copied in before its length is set.
char note_text[8192];
volatile std::sig_atomic_t note_length = 0;

void on_crash(int number) {
    if (note_length > 0) {
        _write(2, note_text, static_cast<unsigned>(note_length));
        char tail[32];
        const std::size_t length = signal_tail(number, tail);
        _write(2, tail, static_cast<unsigned>(length));
    }
    std::signal(number, SIG_DFL);
    std::raise(number);
}

} // namespace

bool sync_to_disk(int handle) {
    return _commit(handle) == 0;
}

void note_on_crash(const std::string& note) {
    note_length = 0;
    const std::size_t length = std::min(note.size(), sizeof note_text);
    std::memcpy(note_text, note.data(), length);
    note_length = static_cast<std::sig_atomic_t>(length);
    static std::once_flag installed;
    std::call_once(installed, [] {
        for (const int number : {SIGSEGV, SIGABRT, SIGFPE, SIGILL}) {
            std::signal(number, on_crash);
        }
    });
}

} // namespace reprisa
