// How long the player takes from start to exit when its logs/ folder holds
// 60,000 old log files, beside an empty one: the log cap must not look at
// every file on every start. The player runs without a display, so it logs
// why and ends at once (status 2); what is left is its start and its log.
// "first start" removes the folder's index before each run, so every run
// looks at every file (what happens once a day at most).
#include "support/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <sys/wait.h>

using namespace reprisa::bench;
namespace fs = std::filesystem;

namespace {

// A program folder with a copy of the player and `old_files` log files of
// 2 KiB in logs/, made once per count.
fs::path program_folder(int old_files) {
    const fs::path folder = work_dir() / ("program" + std::to_string(old_files));
    if (fs::exists(folder / "reprisa")) {
        return folder;
    }
    fs::create_directories(folder / "logs");
    fs::copy_file(player_path(), folder / "reprisa");
    const std::string text(2048, 'o');
    for (int i = 0; i < old_files; ++i) {
        std::ofstream(folder / "logs" / ("2020-01-01_00-00-00-" + std::to_string(i) + ".log"), std::ios::binary)
            << text;
    }
    return folder;
}

void BM_StartWithOldLogs(benchmark::State& state) {
    const int old_files = static_cast<int>(state.range(0));
    const bool first_start = state.range(1) == 1;
    state.SetLabel(std::to_string(old_files) + " old files" + (first_start ? ", first start" : ""));
    const fs::path folder = program_folder(old_files);
    setenv("REPRISA_PLAYER", (folder / "reprisa").c_str(), 1);
    const std::string script = (work_dir() / "none.json5").string();
    // One run before measuring: the program's pages in memory, the index written.
    waitpid(start_player({script}), nullptr, 0);
    std::vector<double> runs;
    for (auto _ : state) {
        if (first_start) {
            fs::remove(folder / "logs/.log-index");
        }
        const Clock::time_point start = Clock::now();
        int status = 0;
        waitpid(start_player({script}), &status, 0);
        const double taken = ms(Clock::now() - start);
        state.SetIterationTime(taken / 1000.0);
        runs.push_back(taken);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 2) {
            state.SkipWithError("the player did not end with status 2");
            break;
        }
    }
    if (!runs.empty()) {
        state.counters["median_ms"] = quantile(runs, 0.5);
        state.counters["worst_ms"] = quantile(runs, 1.0);
    }
}
BENCHMARK(BM_StartWithOldLogs)
    ->Args({0, 0})
    ->Args({60000, 0})
    ->Args({60000, 1})
    ->Iterations(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // No desktop: the player ends right after its start.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    const int status = run_benchmarks(argc, argv);
    remove_work_dir();
    return status;
}
