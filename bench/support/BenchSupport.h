#pragma once

#include "Util/Json.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

// What the benchmark programs share: their main loop, the figures they report,
// the player they start as a separate process and the recording they feed it.
namespace reprisa::bench {

using Clock = std::chrono::steady_clock;

// Runs the benchmarks the command line selects; 1 for an argument it does not know.
int run_benchmarks(int& argc, char** argv);

double ms(Clock::duration duration);
// The value at fraction q (0 to 1) of the sorted values; values must not be empty.
double quantile(std::vector<double> values, double q);

// A temporary folder for this run, made on first use.
const std::filesystem::path& work_dir();
void remove_work_dir();

// The player next to this program (../src/reprisa) or REPRISA_PLAYER.
std::string player_path();
// Starts the player with these arguments, its output going to `output`; gives its process id.
pid_t start_player(const std::vector<std::string>& arguments, const std::string& output = "/dev/null");

// A recording as the recording step writes it: mostly mouse moves with
// fraction texts, some clicks and wheel steps, and key presses, from a fixed
// seed. first_move_at_once: the first event is a move without a delay, so that
// the time to it is the player's start alone.
Json recorded_document(int events, bool first_move_at_once = false);

} // namespace reprisa::bench
