// The window's hotkeys and runner: from an injected launch key to the first
// synthesised input, from an injected terminate key during a 30 s delay to the
// run's end signal, and the hotkey front's cost per delivered input. The real
// window, listeners and synthesiser on a private Xvfb.
#include "input/InputSynthesizer.h"
#include "Event/ScriptEvent.h"
#include "Recorder/Recorder.h"
#include "Util/Paths.h"
#include "runner/WindowRunner.h"
#include "input/Platform.h"
#include "x11/X11Backend.h"
#include "support/TestSupport.h"
#include "ui/UIFunc.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

// Xlib's macros (None, Bool...) stay out of the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using namespace reprisa;

namespace {

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The real synthesiser, noting when the first input of a run reaches it.
class TimedSynthesizer : public InputSynthesizer {
public:
    explicit TimedSynthesizer(std::shared_ptr<InputSynthesizer> real) : real(std::move(real)) {}
    std::atomic<std::int64_t> first_ns{0};

    int screen_width() override { return real->screen_width(); }
    int screen_height() override { return real->screen_height(); }
    void move_to(int x, int y) override { real->move_to(x, y), note(); }
    void button(MouseButton b, bool down) override { real->button(b, down), note(); }
    void scroll(int steps) override { real->scroll(steps), note(); }
    void key(const std::string& name, bool down) override { real->key(name, down), note(); }
    void type_text(const std::string& text) override { real->type_text(text), note(); }
    void release_all() override { real->release_all(); }

private:
    void note() {
        std::int64_t none = 0;
        first_ns.compare_exchange_strong(none, now_ns());
    }
    std::shared_ptr<InputSynthesizer> real;
};

struct World {
    QTemporaryDir folder;
    std::shared_ptr<TimedSynthesizer> synthesizer;
    std::unique_ptr<UIFunc> window;
    Display* injector = nullptr;

    void press(const char* keysym) {
        const KeyCode code = XKeysymToKeycode(injector, XStringToKeysym(keysym));
        XTestFakeKeyEvent(injector, code, True, CurrentTime);
        XTestFakeKeyEvent(injector, code, False, CurrentTime);
        XFlush(injector);
    }
    // Selects the script and waits until no run is left.
    void select(const QString& name) {
        window->ui.choice_script->setCurrentText(name);
        wait_for([&] { return window->state() == IDLE; });
        if (window->run().runner() != nullptr) {
            window->run().runner()->wait();
        }
    }
    template <class Done> static void wait_for(Done done) {
        QDeadlineTimer deadline(20000);
        while (!done() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
    }
};

World* world = nullptr;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}
double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::min(values.size() - 1, static_cast<std::size_t>(q * values.size()))];
}

void report(benchmark::State& state, const std::vector<double>& ms) {
    state.counters["median_ms"] = median(ms);
    state.counters["p90_ms"] = quantile(ms, 0.9);
    state.counters["max_ms"] = *std::max_element(ms.begin(), ms.end());
}

void BM_LaunchKeyToFirstEvent(benchmark::State& state) {
    world->select("one.json5");
    std::vector<double> ms;
    for (auto _ : state) {
        world->synthesizer->first_ns = 0;
        const std::int64_t sent = now_ns();
        world->press("F6");
        World::wait_for([] { return world->synthesizer->first_ns != 0; });
        ms.push_back(static_cast<double>(world->synthesizer->first_ns - sent) / 1e6);
        World::wait_for([] { return world->window->state() == IDLE; });
        world->window->run().runner()->wait();
    }
    report(state, ms);
}
BENCHMARK(BM_LaunchKeyToFirstEvent)->Iterations(40)->Unit(benchmark::kMillisecond);

void BM_TerminateKeyToEndSignal(benchmark::State& state) {
    world->select("long.json5");
    std::vector<double> ms;
    for (auto _ : state) {
        world->synthesizer->first_ns = 0;
        world->press("F6");
        World::wait_for([] { return world->synthesizer->first_ns != 0; });
        std::atomic<std::int64_t> ended{0};
        QObject::connect(
            world->window->run().runner(), &WindowRunner::endedSignal, world->window->run().runner(),
            [&ended](bool) { ended = now_ns(); }, Qt::DirectConnection);
        // Well inside the 30 s delay that follows the first input.
        QThread::msleep(20);
        const std::int64_t sent = now_ns();
        world->press("F9");
        World::wait_for([&] { return ended != 0; });
        ms.push_back(static_cast<double>(ended - sent) / 1e6);
        world->window->run().runner()->wait();
        World::wait_for([] { return world->window->state() == IDLE; });
    }
    report(state, ms);
}
BENCHMARK(BM_TerminateKeyToEndSignal)->Iterations(30)->Unit(benchmark::kMillisecond);

// One delivered input through on_record_event while idle: the hotkey front
// and the recording step's early return.
void BM_HotkeyFrontPerEvent(benchmark::State& state) {
    const ScriptEvent down(
        Json{{"delay", 10}, {"event_type", "EK"}, {"action_type", "key down"}, {"action", {65, "a", 0}}});
    const ScriptEvent up(
        Json{{"delay", 10}, {"event_type", "EK"}, {"action_type", "key up"}, {"action", {65, "a", 0}}});
    for (auto _ : state) {
        world->window->on_record_event(down);
        world->window->on_record_event(up);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_HotkeyFrontPerEvent);

void BM_HotkeyFrontPerMouseMove(benchmark::State& state) {
    ScriptEvent move(Json{{"delay", 10}, {"event_type", "EM"}, {"action_type", "mouse move"}, {"action", {0.5, 0.5}}});
    move.position_is_pair = true;
    for (auto _ : state) {
        world->window->on_record_event(move);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HotkeyFrontPerMouseMove);

} // namespace

int main(int argc, char** argv) {
    test::start_xvfb();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    World w;
    world = &w;
    set_program_path(w.folder.filePath("reprisa"));
    spdlog::set_level(spdlog::level::warn);
    test::write_file(
        w.folder.filePath("scripts/one.json5"),
        R"({scripts: [{type: "event", delay: 0, event_type: "EK", action_type: "key down", action: [0, "a", 0]},
                                   {type: "event", delay: 0, event_type: "EK", action_type: "key up", action: [0, "a", 0]}]})");
    test::write_file(
        w.folder.filePath("scripts/long.json5"),
        R"({scripts: [{type: "event", delay: 0, event_type: "EK", action_type: "key down", action: [0, "a", 0]},
                                   {type: "event", delay: 0, event_type: "EK", action_type: "key up", action: [0, "a", 0]},
                                   {type: "event", delay: 30000, event_type: "EK", action_type: "key down", action: [0, "b", 0]}]})");
    const Backend backend = test::x11_backend();
    w.synthesizer = std::make_shared<TimedSynthesizer>(backend.create_input_synthesizer());
    PlaybackTarget playback = init_event_front(w.synthesizer);
    w.window = std::make_unique<UIFunc>(&app, std::move(playback),
                                        recorder::init_recorder_front(backend.create_input_listener(), "Linux"));
    w.injector = XOpenDisplay(nullptr);
    // Let the listeners settle before the first measurement.
    QDeadlineTimer settle(300);
    World::wait_for([&] { return settle.hasExpired(); });
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    w.window.reset();
    XCloseDisplay(w.injector);
    return 0;
}
