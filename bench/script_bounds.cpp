// Scripts that once made loading take without end:
// - "CheckerRepeatedLabels": reprisa-check on one label on 30,000 objects, as
//   a whole process; the time and the checker's peak memory (max_rss_mb).
// - "StopDuringParse": a 200 MB script read and parsed as the player reads
//   it, with the stop raised 1 s in; the time from the stop to the end of the
//   parse (stop_to_end_ms), unwinding included.
//
//   build/bench/bench_script_bounds
//   REPRISA_CHECKER=/path/to/reprisa-check build/bench/bench_script_bounds
#include "support/BenchSupport.h"

#include "script/Parser.h"

#include <benchmark/benchmark.h>

#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <QString>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using reprisa::bench::Clock;

std::string checker_path() {
    if (const char* given = std::getenv("REPRISA_CHECKER")) {
        return given;
    }
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string here(self, length > 0 ? static_cast<std::size_t>(length) : 0);
    return here.substr(0, here.rfind('/')) + "/../src/reprisa-check";
}

std::string write_file(const char* name, const std::string& text) {
    const std::string path = (reprisa::bench::work_dir() / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

void CheckerRepeatedLabels(benchmark::State& state) {
    std::string text = "{scripts:[";
    for (int i = 0; i < 30000; ++i) {
        text += "{type:\"custom\",label:\"L\"},";
    }
    const std::string path = write_file("labels.json5", text + "]}");
    const std::string checker = checker_path();
    long peak_kb = 0;
    for (auto _ : state) {
        const pid_t child = fork();
        if (child == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            execl(checker.c_str(), checker.c_str(), path.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        peak_kb = std::max(peak_kb, usage.ru_maxrss);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 1) {
            state.SkipWithError("the checker did not report the label");
            return;
        }
    }
    state.counters["max_rss_mb"] = static_cast<double>(peak_kb) / 1024.0;
}
BENCHMARK(CheckerRepeatedLabels)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void StopDuringParse(benchmark::State& state) {
    auto logger = std::make_shared<spdlog::logger>("bench", std::make_shared<spdlog::sinks::null_sink_mt>());
    logger->set_level(spdlog::level::info);
    spdlog::set_default_logger(logger);
    const reprisa::Json document = reprisa::bench::recorded_document(1000);
    std::string objects = document["scripts"].dump();
    objects = objects.substr(1, objects.size() - 2);
    std::string text = "{scripts:[";
    while (text.size() < (std::size_t{200} << 20)) {
        text += objects + ",";
    }
    const std::string path = write_file("long.json5", text + "]}");
    text.clear();
    text.shrink_to_fit();
    double worst = 0;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        reprisa::ParseOptions options;
        options.stop = [&stop] { return stop.load(); };
        Clock::time_point ended;
        bool stopped = false;
        std::thread parse([&] {
            try {
                reprisa::parse_script_file(QString::fromStdString(path), options);
            } catch (const reprisa::Stopped&) {
                stopped = true;
            }
            ended = Clock::now();
        });
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const Clock::time_point raised = Clock::now();
        stop = true;
        parse.join();
        if (!stopped) {
            state.SkipWithError("the parse ended before the stop");
            return;
        }
        worst = std::max(worst, reprisa::bench::ms(ended - raised));
    }
    state.counters["stop_to_end_ms"] = worst;
}
BENCHMARK(StopDuringParse)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    const int status = reprisa::bench::run_benchmarks(argc, argv);
    reprisa::bench::remove_work_dir();
    return status;
}
