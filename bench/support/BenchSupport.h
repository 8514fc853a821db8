#pragma once

#include "Util/Json.h"

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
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

// Arrival times that an observer's thread adds and the benchmark waits for.
class Stamps {
public:
    void add(Clock::time_point time) {
        {
            std::lock_guard lock(mutex_);
            times_.push_back(time);
        }
        added_.notify_all();
    }
    void clear() {
        std::lock_guard lock(mutex_);
        times_.clear();
    }
    // Waits until `count` times were added or the timeout passed; gives them all.
    std::vector<Clock::time_point> wait_for(std::size_t count, Clock::duration timeout) {
        std::unique_lock lock(mutex_);
        added_.wait_for(lock, timeout, [&] { return times_.size() >= count; });
        return times_;
    }

private:
    std::mutex mutex_;
    std::condition_variable added_;
    std::vector<Clock::time_point> times_; // guarded by mutex_
};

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
