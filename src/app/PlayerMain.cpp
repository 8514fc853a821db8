// The player: plays the scripts it is given, without the window's libraries.

#include "app/Reprisa.h"
#include "Util/MemoryWarmup.h"
#include "Util/System.h"

#ifdef REPRISA_JEMALLOC
// The player's allocator asks for 2 MB pages: a long script becomes tens of
// megabytes of small maps and texts, and in 4 KB pages their first touches
// cost more than reading them. One arena keeps the pages that are only partly
// used few.
extern "C" {
extern const char* malloc_conf;
const char* malloc_conf = "thp:always,narenas:1";
}
#endif

namespace {

// The window program, a target of src/CMakeLists.txt, beside this one.
constexpr const char* kWindowProgram = "reprisa-window";

// The window's libraries (widgets, sound, fonts, their dependencies) take the
// dynamic loader longer than a short playback takes, so the player is a program
// without them and the window is a program of its own beside it, started in
// this process's place with the same arguments. Nothing is logged before.
int start_window_program(char** argv) {
    reprisa::run_program_beside_in_place(kWindowProgram, argv);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return start_window_program(argv);
    }
#ifdef REPRISA_JEMALLOC
    reprisa::allow_memory_warmup();
#endif
    return reprisa::run_program(
        argc, argv, [](int&, char** argv_, const reprisa::InputOptions&) { return start_window_program(argv_); });
}
