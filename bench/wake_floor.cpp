// What this machine allows: how late a thread that sleeps to a deadline wakes
// up, with and without spinning the last 200 µs, at the delays the playback
// benchmarks use. No X and no player: this is the floor under every interval
// error those benchmarks report, since the X server and any observer sleep
// between events too and pay the same wake-up.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double percentile_ms(std::vector<double>& errors, double fraction) {
    std::sort(errors.begin(), errors.end());
    return errors[static_cast<std::size_t>(fraction * static_cast<double>(errors.size() - 1))];
}

// Args: delay in ms, spin (0 or 1).
void BM_WakeLateness(benchmark::State& state) {
    const auto delay = std::chrono::milliseconds(state.range(0));
    const bool spin = state.range(1) != 0;
    const int count = static_cast<int>(std::max<long>(100, 2000 / state.range(0)));
    std::vector<double> errors;
    for (auto _ : state) {
        errors.clear();
        Clock::time_point due = Clock::now();
        for (int i = 0; i < count; ++i) {
            due += delay;
            std::this_thread::sleep_until(spin ? due - std::chrono::microseconds(200) : due);
            Clock::time_point now = Clock::now();
            while (spin && now < due) {
                now = Clock::now();
            }
            errors.push_back(std::chrono::duration<double, std::milli>(now - due).count());
            // A late wake-up must not make the following deadlines late too.
            due = std::max(due, now);
        }
    }
    state.counters["median_err_ms"] = percentile_ms(errors, 0.5);
    state.counters["p99_err_ms"] = percentile_ms(errors, 0.99);
    state.counters["worst_err_ms"] = errors.back();
}

} // namespace

BENCHMARK(BM_WakeLateness)
    ->ArgsProduct({{1, 10, 50}, {0, 1}})
    ->ArgNames({"delay_ms", "spin"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
