#include "Util/System.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <timeapi.h>

namespace reprisa {

std::string operating_system_name() {
    return "Windows";
}

bool has_standard_output() {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    return output != nullptr && output != INVALID_HANDLE_VALUE;
}

void write_standard_output(const char* data, std::size_t size) {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    while (size > 0) {
        const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(output, data, chunk, &written, nullptr) || written == 0) {
            return;
        }
        data += written;
        size -= written;
    }
}

// Windows has no SIGPIPE: a write to a closed pipe fails with an error.
void ignore_broken_pipes() {}

void use_fine_timers() {
    // Timed waits wake on the system's timer tick, 15.6 ms unless a process
    // asks for 1 ms. Asked once, for the whole process, until it ends.
    static const bool asked = timeBeginPeriod(1) == TIMERR_NOERROR;
    (void)asked;
}

} // namespace reprisa
