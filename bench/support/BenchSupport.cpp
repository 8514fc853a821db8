#include "support/BenchSupport.h"

#include "Util/Notation.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <system_error>

namespace reprisa::bench {

namespace fs = std::filesystem;

int run_benchmarks(int& argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

double ms(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

const fs::path& work_dir() {
    static const fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "reprisa-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary folder");
        }
        return fs::path(pattern);
    }();
    return dir;
}

void remove_work_dir() {
    std::error_code ignored;
    fs::remove_all(work_dir(), ignored);
}

std::string player_path() {
    if (const char* path = std::getenv("REPRISA_PLAYER")) {
        return path;
    }
    return (fs::read_symlink("/proc/self/exe").parent_path() / ".." / "src" / "reprisa").lexically_normal();
}

pid_t start_player(const std::vector<std::string>& arguments, const std::string& output) {
    const std::string player = player_path();
    // Built before fork(): the child only calls what is safe there.
    std::vector<char*> argv{const_cast<char*>(player.c_str())};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        execv(player.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

Json recorded_document(int events, bool first_move_at_once) {
    std::mt19937 random(20240601);
    auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto fraction = [&](int size) { return number_notation(Json(double(below(size + 1)) / size)) + "%"; };
    const char* buttons[] = {"mouse left down", "mouse left up",  "mouse right down",
                             "mouse right up",  "mouse wheel up", "mouse wheel down"};
    const char* keys[] = {"a", "s", "d", "w", "shift", "ctrl", "space", "enter", "1", "f"};
    Json entries = Json::array();
    for (int i = 0; i < events; ++i) {
        const bool at_once = first_move_at_once && i == 0;
        Json entry = Json::object();
        entry["delay"] = at_once ? 0 : below(300);
        const int kind = at_once ? 0 : below(100);
        if (kind < 85) {
            entry["event_type"] = "EM";
            entry["action_type"] = kind < 70 ? "mouse move" : buttons[below(6)];
            entry["action"] = Json::array({fraction(1920), fraction(1080)});
        } else {
            entry["event_type"] = "EK";
            entry["action_type"] = below(2) ? "key down" : "key up";
            entry["action"] = Json::array({65 + below(26), keys[below(10)], 0});
        }
        entry["type"] = "event";
        entries.push_back(std::move(entry));
    }
    Json document = Json::object();
    document["scripts"] = std::move(entries);
    return document;
}

} // namespace reprisa::bench
