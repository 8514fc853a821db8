// Reading and linking a long recording: throughput of the JSON5 reader, time
// to link the document into a chain, and heap kept per loaded event.
//
//   bench_json5_read --write=PATH    writes the recording read here to PATH and ends
//   bench_json5_read --file=PATH     reads PATH's bytes instead of the recording
//   bench_json5_read --peak=PATH     reads PATH whole and prints the peak memory of
//                                    text and document against the file's size
//   bench_json5_read --peak-places=PATH   the same with the places of the values,
//                                    as the checker reads
#include "support/BenchSupport.h"

#include "Util/Json5.h"
#include "script/Parser.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <spdlog/spdlog.h>

#if __has_include(<jemalloc/jemalloc.h>)
#include <jemalloc/jemalloc.h>
#define REPRISA_HAS_JEMALLOC 1
#define STRINGIFY_(x) #x
#define STRINGIFY(x) STRINGIFY_(x)
#else
#include <malloc.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

using reprisa::Json;

constexpr int kEvents = 100'000;

std::string file_to_read; // --file

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + path);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::string& recorded_script() {
    static const std::string text = file_to_read.empty()
                                        ? reprisa::json5::write(reprisa::bench::recorded_document(kEvents))
                                        : read_file(file_to_read);
    return text;
}

// "VmHWM" or "VmRSS" of /proc/self/status, in bytes.
std::size_t status_bytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field)) {
            return std::stoull(line.substr(std::strlen(field) + 1)) * 1024;
        }
    }
    return 0;
}

// Peak resident memory of reading a file whole over what the process held
// before it read the file.
int print_peak(const std::string& path, bool places) {
    const std::size_t before = status_bytes("VmRSS:");
    std::size_t size = 0;
    {
        const std::string text = read_file(path);
        size = text.size();
        reprisa::json5::Locations locations;
        const Json document = reprisa::json5::parse(text, places ? &locations : nullptr);
        benchmark::DoNotOptimize(document);
    }
    const double peak = double(status_bytes("VmHWM:") - before);
    std::printf("reading %.1f MB%s: peak %.1f MB over the start, %.2fx the file\n", double(size) / 1e6,
                places ? " with the places of its values" : "", peak / 1e6, peak / double(size));
    return 0;
}

std::size_t resident_bytes() {
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(statm);
    }
    return static_cast<std::size_t>(resident) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Bytes the allocator holds for the program: jemalloc's own count when the
// program ships with it, glibc's otherwise.
std::size_t heap_in_use() {
#if REPRISA_HAS_JEMALLOC
    uint64_t epoch = 1;
    std::size_t length = sizeof epoch;
    mallctl("epoch", &epoch, &length, &epoch, length);
    std::size_t allocated = 0;
    length = sizeof allocated;
    mallctl("stats.allocated", &allocated, &length, nullptr, 0);
    return allocated;
#else
    return mallinfo2().uordblks;
#endif
}

void release_free_memory() {
#if REPRISA_HAS_JEMALLOC
    mallctl("arena." STRINGIFY(MALLCTL_ARENAS_ALL) ".purge", nullptr, nullptr, nullptr, 0);
#else
    malloc_trim(0);
#endif
}

// Runs first, so the heap holds little but the text: what a loaded script (the
// document read and linked into its chain) adds to the resident set and to
// the heap's bytes in use, per event.
void BM_LoadedMemoryPerEvent(benchmark::State& state) {
    const std::string& text = recorded_script();
    for (auto _ : state) {
        release_free_memory();
        const std::size_t rss_before = resident_bytes();
        const std::size_t heap_before = heap_in_use();
        reprisa::ChainPtr chain = reprisa::ScriptParser::parse_document(reprisa::json5::parse(text));
        const std::size_t heap_after = heap_in_use();
        release_free_memory();
        const std::size_t rss_after = resident_bytes();
        benchmark::DoNotOptimize(chain);
        state.counters["rss_bytes_per_event"] = (double(rss_after) - double(rss_before)) / kEvents;
        state.counters["heap_bytes_per_event"] = (double(heap_after) - double(heap_before)) / kEvents;
    }
    state.counters["file_bytes_per_event"] = double(text.size()) / kEvents;
}
BENCHMARK(BM_LoadedMemoryPerEvent)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Read(benchmark::State& state) {
    const std::string& text = recorded_script();
    for (auto _ : state) {
        Json document = reprisa::json5::parse(text);
        benchmark::DoNotOptimize(document);
        state.PauseTiming(); // freeing the document is not reading
        document = Json();
        state.ResumeTiming();
    }
    state.counters["MB/s"] =
        benchmark::Counter(double(text.size()) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file_MB"] = double(text.size()) / 1e6;
}
BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond);

// As reprisa-check reads: also where each value begins.
void BM_ReadWithLocations(benchmark::State& state) {
    const std::string& text = recorded_script();
    for (auto _ : state) {
        reprisa::json5::Locations locations;
        Json document = reprisa::json5::parse(text, &locations);
        benchmark::DoNotOptimize(document);
        state.PauseTiming();
        document = Json();
        locations = reprisa::json5::Locations();
        state.ResumeTiming();
    }
    state.counters["MB/s"] =
        benchmark::Counter(double(text.size()) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReadWithLocations)->Unit(benchmark::kMillisecond);

void BM_Link(benchmark::State& state) {
    const Json parsed = reprisa::json5::parse(recorded_script());
    for (auto _ : state) {
        state.PauseTiming();
        Json document = parsed;
        state.ResumeTiming();
        reprisa::ChainPtr chain = reprisa::ScriptParser::parse_document(std::move(document));
        benchmark::DoNotOptimize(chain);
        state.PauseTiming();
        chain.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Link)->Unit(benchmark::kMillisecond);

// As the player reads a script file: the file's pages handed back behind the
// reader, then the document linked into its chain.
void BM_ReadFileAsThePlayer(benchmark::State& state) {
    static const std::string path = [] {
        if (!file_to_read.empty()) {
            return file_to_read;
        }
        const std::string written = (reprisa::bench::work_dir() / "recording.json5").string();
        std::ofstream(written, std::ios::binary) << recorded_script();
        return written;
    }();
    const QString file = QString::fromStdString(path);
    for (auto _ : state) {
        reprisa::ChainPtr chain = reprisa::ScriptParser::parse(file);
        if (chain->head == nullptr) {
            state.SkipWithError("the script was not read");
            return;
        }
        benchmark::DoNotOptimize(chain);
        state.PauseTiming();
        chain.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReadFileAsThePlayer)->Unit(benchmark::kMillisecond);

void BM_Write(benchmark::State& state) {
    const Json parsed = reprisa::json5::parse(recorded_script());
    for (auto _ : state) {
        std::string text = reprisa::json5::write(parsed);
        benchmark::DoNotOptimize(text);
    }
    state.counters["MB/s"] =
        benchmark::Counter(double(recorded_script().size()) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    spdlog::set_level(spdlog::level::warn);
    // Options of this program come first and are taken out before the
    // benchmark library reads the rest.
    while (argc > 1) {
        const std::string_view option = argv[1];
        if (option.starts_with("--write=")) {
            std::ofstream(std::string(option.substr(8)), std::ios::binary) << recorded_script();
            return 0;
        }
        if (option.starts_with("--peak=")) {
            return print_peak(std::string(option.substr(7)), false);
        }
        if (option.starts_with("--peak-places=")) {
            return print_peak(std::string(option.substr(14)), true);
        }
        if (!option.starts_with("--file=")) {
            break;
        }
        file_to_read = option.substr(7);
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    const int status = reprisa::bench::run_benchmarks(argc, argv);
    reprisa::bench::remove_work_dir();
    return status;
}
