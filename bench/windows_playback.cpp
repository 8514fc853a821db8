// The Windows backend's choice of calls for one event, against the recording
// fake (its list is cleared, not freed, between events), and the hook
// handlers' work for one message. Target: at most 1 µs per event.
#include "Event/windows/WindowsPlayback.h"
#include "Recorder/windows/WindowsHooks.h"
#include "platform/fake/FakeWin32Input.h"

#include <benchmark/benchmark.h>

using namespace reprisa;
using namespace reprisa::win32;

namespace {

void play_one(benchmark::State& state, const char* event_type, const char* action_type, const Json& action) {
    FakeWin32Input input;
    input.calls.reserve(8);
    const Json type = event_type;
    const Json name = action_type;
    const WindowsScreen screen{1920, 1080, 1};
    HeldInput held;
    for (auto _ : state) {
        input.calls.clear();
        benchmark::DoNotOptimize(play_windows_action(type, name, action, screen, input, held));
    }
}

void BM_PixelMove(benchmark::State& state) {
    play_one(state, "EM", "mouse move", Json::array({960, 540}));
}
void BM_FractionTextClick(benchmark::State& state) {
    play_one(state, "EM", "mouse left down", Json::array({"0.5%", "0.25%"}));
}
void BM_WheelAtPixels(benchmark::State& state) {
    play_one(state, "EM", "mouse wheel down", Json::array({960, 540}));
}
void BM_Key(benchmark::State& state) {
    play_one(state, "EK", "key down", Json::array({65, "a", 1}));
}

class NoOutput : public recorder::WindowsRecordOutput {
public:
    void cursor_pos_change(int, int) override {}
    void event_signal(recorder::RecordedInput input) override { benchmark::DoNotOptimize(input); }
    void debug(const std::string&) override {}
};

// The handlers' own work for one hooked click and one key, with a clock that
// never drops them.
void BM_HookClick(benchmark::State& state) {
    NoOutput output;
    recorder::WindowsHookHandlers handlers(output, {1920, 1080, false}, false, [] { return 0; });
    const MouseHookEvent click{0x201, 10, 20, 0, 0, 0};
    for (auto _ : state) {
        handlers.mouse_handler(click);
    }
}
void BM_HookKey(benchmark::State& state) {
    NoOutput output;
    recorder::WindowsHookHandlers handlers(output, {1920, 1080, false}, false, [] { return 0; });
    const KeyboardHookEvent key{"key sys down", 115, "f4", 0};
    for (auto _ : state) {
        handlers.get_keyboard_event(key);
    }
}

BENCHMARK(BM_PixelMove);
BENCHMARK(BM_FractionTextClick);
BENCHMARK(BM_WheelAtPixels);
BENCHMARK(BM_Key);
BENCHMARK(BM_HookClick);
BENCHMARK(BM_HookKey);

} // namespace

BENCHMARK_MAIN();
