// How long the player takes to end after SIGTERM, for each moment a stop may
// come: a plugin that never ends loading, one that allocates while loading, a
// plugin function waiting for a command, one inside one long C call (ended by
// a second TERM), a long typed text, a 30 s wait, and the parse of a script
// of about 200 MB. The real player on a private Xvfb, with a plugins folder
// of its own beside a copy of it.
#include "support/BenchSupport.h"
#include "support/TestSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>
#include <sys/wait.h>

using namespace reprisa::bench;
namespace fs = std::filesystem;

namespace {

struct Moment {
    const char* name;
    const char* plugin; // the plugin's whole file; empty: none
    std::string script; // the script file's name in the work folder
    const char* shows;  // output that says the moment has come
    int terms;          // SIGTERMs sent, 300 ms apart; the time counts from the last
};

std::string functions(const std::string& body) {
    return "local Moment = PluginInterface:extend()\n"
           "function Moment:register_functions() return { run = function() print('running') " +
           body + " end } end\nreturn { Moment = Moment }\n";
}

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::string kShiftDown = "{type: 'event', delay: 0, event_type: 'EK', action_type: 'key down', "
                               "action: [null, 'shift', 0]},";

// The scripts, written once.
void write_scripts() {
    const fs::path& dir = work_dir();
    if (fs::exists(dir / "wait.json5")) {
        return;
    }
    write(dir / "wait.json5", "{scripts: [" + kShiftDown +
                                  "{type: 'event', delay: 30000, event_type: 'EM', action_type: 'mouse move', "
                                  "action: [5, 5]}]}");
    write(dir / "judge.json5", "{scripts: [" + kShiftDown + "{type: 'if', judge: 'run', do: [], else: []}]}");
    write(dir / "text.json5", "{scripts: [" + kShiftDown +
                                  "{type: 'event', delay: 0, event_type: 'EX', action_type: 'input', action: '" +
                                  std::string(1'000'000, 'a') + "'}]}");
    std::ofstream big(dir / "big.json5", std::ios::binary);
    big << "{scripts: [";
    const std::string move = "{type: 'event', delay: 10, event_type: 'EM', action_type: 'mouse move', "
                             "action: ['0.25%', '0.75%']},\n";
    for (std::size_t written = 0; written < (200u << 20); written += move.size()) {
        big << move;
    }
    big << "]}";
}

const Moment kMoments[] = {
    {"loading a plugin that never ends", "print('loading') while true do end", "wait.json5", "loading", 1},
    {"loading a plugin that allocates",
     "print('loading') local t = {} for i = 1, math.huge do t[i] = ('x'):rep(100) .. i end", "wait.json5", "loading",
     1},
    {"a command in os.execute", "", "judge.json5", "running", 1},
    {"one long C call (second TERM)", "", "judge.json5", "running", 2},
    {"a long typed text", "", "text.json5", "aaaaaaaaaa", 1},
    {"a 30 s wait", "", "wait.json5", "after 30000ms", 1},
    {"parsing a 200 MB script", "", "big.json5", "Script path:", 1},
};

void BM_ExitAfterTerm(benchmark::State& state) {
    const Moment& moment = kMoments[state.range(0)];
    state.SetLabel(moment.name);
    write_scripts();
    const fs::path folder = work_dir() / "program";
    fs::create_directories(folder);
    const fs::path player = folder / "reprisa";
    if (!fs::exists(player)) {
        fs::copy_file(player_path(), player);
    }
    setenv("REPRISA_PLAYER", player.c_str(), 1);
    fs::remove_all(folder / "plugins");
    std::string plugin = moment.plugin;
    if (state.range(0) == 2) {
        plugin = functions("os.execute('sleep 30')");
    } else if (state.range(0) == 3) {
        plugin = functions("local s = ('a'):rep(50000) s:gsub('a*a*a*a*a*b', '')");
    }
    if (!plugin.empty()) {
        write(folder / "plugins/moment/manifest.json5",
              "{name: 'moment', version: '1', entry: 'moment.lua', plugin_class: 'Moment'}");
        write(folder / "plugins/moment/moment.lua", plugin);
    }
    const fs::path output = work_dir() / "output.txt";
    std::vector<double> exits;
    for (auto _ : state) {
        // Not the last run's output, which the new player truncates only once it runs.
        fs::remove(output);
        const pid_t pid = start_player({(work_dir() / moment.script).string()}, output.string());
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
        while (read(output).find(moment.shows) == std::string::npos && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (moment.shows == std::string("Script path:")) {
            // Well inside the parse.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        Clock::time_point sent;
        for (int term = 0; term < moment.terms; ++term) {
            if (term > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
            sent = Clock::now();
            kill(pid, SIGTERM);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        const double taken = ms(Clock::now() - sent);
        state.SetIterationTime(taken / 1000.0);
        exits.push_back(taken);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 128 + SIGTERM) {
            state.SkipWithError("the player did not end with status 143");
            break;
        }
    }
    if (!exits.empty()) {
        state.counters["median_ms"] = quantile(exits, 0.5);
        state.counters["worst_ms"] = quantile(exits, 1.0);
    }
}
BENCHMARK(BM_ExitAfterTerm)->DenseRange(0, 6)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    reprisa::test::start_xvfb();
    const int status = run_benchmarks(argc, argv);
    remove_work_dir();
    return status;
}
