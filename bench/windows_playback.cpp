// Windows playback of one event, through the one interpretation of events and
// the Windows synthesiser, against the recording fake (its list is cleared,
// not freed, between events), and the hook listener's and recorder's work for
// one message. Target: at most 1 µs per event.
#include "Event/EventWaiter.h"
#include "Event/ScriptEvent.h"
#include "Recorder/UniversalRecorder.h"
#include "platform/fake/FakeWin32Input.h"
#include "platform/windows/Win32HookListener.h"
#include "platform/windows/Win32Synthesizer.h"

#include <benchmark/benchmark.h>

using namespace reprisa;
using namespace reprisa::win32;

namespace {

class Runner : public EventWaiter {
public:
    explicit Runner(PlaybackTarget target) : target_(std::move(target)) {}
    void sleep(double) override {}
    const PlaybackTarget* playback_target() const override { return &target_; }

private:
    PlaybackTarget target_;
};

void play_one(benchmark::State& state, const char* event_type, const char* action_type, const Json& action) {
    auto input = std::make_shared<FakeWin32Input>();
    input->calls.reserve(8);
    auto synthesizer = std::make_shared<Win32Synthesizer>(input);
    Runner runner({synthesizer, 1920, 1080});
    const ScriptEvent event(
        Json{{"delay", 0}, {"event_type", event_type}, {"action_type", action_type}, {"action", action}});
    for (auto _ : state) {
        input->calls.clear();
        event.execute(runner);
        synthesizer->release_all();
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

// The listener's and the recorder's work for one hooked click and one key,
// with a clock that never drops them.
struct Hooked {
    Hooked() : input(std::make_shared<FakeWin32Input>()), listener(input, {}), recorder([] { return 0; }) {
        ScreenWidth = 1920;
        ScreenHeight = 1080;
        recorder.setuphook(listener);
    }
    std::shared_ptr<FakeWin32Input> input;
    Win32HookListener listener;
    recorder::UniversalRecorder recorder;
};

void BM_HookClick(benchmark::State& state) {
    Hooked hooked;
    const MouseHookEvent click{0x201, 10, 20, 0, 0, 0};
    for (auto _ : state) {
        hooked.listener.mouse_handler(click);
    }
}
void BM_HookKey(benchmark::State& state) {
    Hooked hooked;
    const KeyboardHookEvent key{"key sys down", 115, "f4", 0};
    for (auto _ : state) {
        hooked.listener.keyboard_handler(key);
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
