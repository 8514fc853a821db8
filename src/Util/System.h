#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// What the program needs of the operating system beyond Qt. Each system has
// its own implementation (Util/posix, Util/windows), chosen by the build.
namespace reprisa {

// The running system's name as the event and recorder fronts expect it
// ("Linux", "Darwin", "Windows").
std::string operating_system_name();

// Whether a program path (UTF-8) says which folder the file lies in; a bare
// name is one the system looked up on PATH.
bool names_a_folder(std::string_view program);

// Whether `address` lies in the program file itself rather than in a library
// it loaded.
bool address_in_program(const void* address);

// The file and the function that hold `address`, from the symbol tables alone
// (no debug information); empty where they are not known.
struct SymbolName {
    std::string file;
    std::string function;
};
SymbolName symbol_name(const void* address);

// A program started without a console may have no standard output at all.
bool has_standard_output();

// Writes all of `data` to standard output, bypassing stdio's buffer. An output
// that is gone (a closed pipe) loses the data, as stdio would.
void write_standard_output(const char* data, std::size_t size);

// A reader that goes away (`reprisa x | head -1`) must not end a process that
// holds keys: writes to it fail quietly instead.
void ignore_broken_pipes();

// Runs the program `name` from the folder of the running program file in this
// process's place, with the same arguments. Returns only when it cannot,
// having said why on standard error.
void run_program_beside_in_place(const char* name, char** argv);

// Called on a thread that waits for timed events, before its first wait: the
// system's default timer granularity would show in every recorded delay.
void use_fine_timers();

} // namespace reprisa
