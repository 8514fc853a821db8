#include "Util/System.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <timeapi.h>

#include <cstdio>

namespace reprisa {

std::string operating_system_name() {
    return "Windows";
}

bool names_a_folder(std::string_view program) {
    // Either separator; and "C:reprisa.exe" lies in drive C's current folder.
    const bool drive = program.size() >= 2 && program[1] == ':' &&
                       ((program[0] >= 'A' && program[0] <= 'Z') || (program[0] >= 'a' && program[0] <= 'z'));
    return drive || program.find_first_of("/\\") != std::string_view::npos;
}

namespace {

HMODULE module_of(const void* address) {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCWSTR>(address), &module);
    return module;
}

} // namespace

bool address_in_program(const void* address) {
    const HMODULE module = module_of(address);
    return module != nullptr && module == GetModuleHandleW(nullptr);
}

// The debug help library names functions only from their debug information,
// which is what the trace's resolver reads; here only the module is told.
SymbolName symbol_name(const void* address) {
    SymbolName symbol;
    if (const HMODULE module = module_of(address)) {
        wchar_t path[MAX_PATH];
        const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
        symbol.file.resize(static_cast<std::size_t>(bytes));
        WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(length), symbol.file.data(), bytes, nullptr, nullptr);
    }
    return symbol;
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

// The window is the program itself here: there is no second program to run.
void run_program_beside_in_place(const char* name, char**) {
    std::fprintf(stderr, "Cannot start the window program '%s': not a program of this system\n", name);
}

} // namespace reprisa
