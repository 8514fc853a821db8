// Zero-delay synthesis rate straight through the XTest synthesiser on a
// private Xvfb. Each iteration sends a batch and waits until the server has
// handled all of it, so the rate is what the server takes in, not what the
// client manages to queue.
#include "support/BenchSupport.h"
#include "support/TestSupport.h"

#include "platform/x11/XTestSynthesizer.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kBatch = 10'000;

reprisa::XTestSynthesizer& synthesizer() {
    static const auto synth = std::make_unique<reprisa::XTestSynthesizer>();
    return *synth;
}

void BM_ZeroDelayMoves(benchmark::State& state) {
    auto& synth = synthesizer();
    int n = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i, ++n) {
            // Every position differs from the last, so each makes a motion event.
            synth.move_to(n % 1000, 100 + (n / 1000) % 2);
        }
        synth.sync();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ZeroDelayMoves)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// One item is one key event: a press or a release.
void BM_ZeroDelayKeys(benchmark::State& state, const char* name) {
    auto& synth = synthesizer();
    for (auto _ : state) {
        for (int i = 0; i < kBatch / 2; ++i) {
            synth.key(name, true);
            synth.key(name, false);
        }
        synth.sync();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK_CAPTURE(BM_ZeroDelayKeys, character, "a")->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK_CAPTURE(BM_ZeroDelayKeys, named, "f5")->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    reprisa::test::start_xvfb();
    return reprisa::bench::run_benchmarks(argc, argv);
}
