// Playback timing of the command-line player as applications see it. An
// observer client on a private Xvfb stamps every motion event as it arrives
// (steady clock, on the observer's side); the player runs generated scripts of
// mouse moves as a separate process, so everything it does counts.
//
// Reported: the error of each interval against the requested delay (median,
// 99th percentile and worst, in ms), the drift per event (the whole run's
// length against the sum of its delays), and the start-up time from fork() to
// the first synthesised event. The player is found next to this program
// (../src/reprisa) or through REPRISA_PLAYER.
#include "support/BenchSupport.h"
#include "support/TestSupport.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace reprisa::bench;
namespace fs = std::filesystem;

// A client with a window over the whole screen that stamps each motion event
// as it arrives. (An XRecord context sees the same events, but the server
// hands recorded data over about 30 events at a time unless it has other
// output to flush, which would hide the timing.) Created on the main thread;
// after that only its own thread touches the display.
class MotionObserver : public Stamps {
public:
    MotionObserver() {
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) {
            throw std::runtime_error("observer: cannot open display");
        }
        const int screen = DefaultScreen(display_);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.event_mask = PointerMotionMask;
        window_ = XCreateWindow(display_, RootWindow(display_, screen), 0, 0, DisplayWidth(display_, screen),
                                DisplayHeight(display_, screen), 0, CopyFromParent, InputOnly, CopyFromParent,
                                CWOverrideRedirect | CWEventMask, &attributes);
        XMapRaised(display_, window_);
        XSync(display_, False);
        thread_ = std::thread([this] { run(); });
    }

    ~MotionObserver() {
        stop_ = true;
        thread_.join();
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }

private:
    void run() {
        while (!stop_) {
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            poll(&fd, 1, 20);
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                const Clock::time_point now = Clock::now();
                if (event.type == MotionNotify) {
                    add(now);
                }
            }
        }
    }

    Display* display_ = nullptr;
    Window window_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

// Mouse moves, each to a point other than the one before; `line` keeps runs
// apart.
std::string write_script(const std::string& name, int events, int delay, int line) {
    const fs::path path = work_dir() / name;
    std::ofstream out(path);
    out << "{scripts: [\n";
    for (int i = 0; i < events; ++i) {
        out << "  {type: 'event', delay: " << delay << ", event_type: 'EM', action_type: 'mouse move', action: ["
            << 100 + (i % 2) * 50 << ", " << 100 + line << "]},\n";
    }
    out << "]}\n";
    return path.string();
}

// Starts the player on a script at a speed; returns its process id.
pid_t start_player(const std::string& script, const std::string& speed = "1") {
    return reprisa::bench::start_player({"--speed", speed, script});
}

void finish_player(pid_t pid, benchmark::State& state) {
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        state.SkipWithError("the player failed; build the reprisa target or set REPRISA_PLAYER");
    }
}

MotionObserver& observer() {
    static MotionObserver instance;
    return instance;
}

int run_line = 0;

// Arguments: the script's delay in ms, the speed in percent.
void BM_PlaybackIntervals(benchmark::State& state) {
    constexpr int kIntervals = 500;
    const int delay = static_cast<int>(state.range(0));
    const double speed = static_cast<double>(state.range(1)) / 100.0;
    const double interval = delay / speed;
    for (auto _ : state) {
        const std::string script =
            write_script("delay" + std::to_string(delay) + ".json5", kIntervals + 1, delay, ++run_line);
        observer().clear();
        const pid_t pid = start_player(script, std::to_string(speed));
        const auto times = observer().wait_for(kIntervals + 1, std::chrono::seconds(5) +
                                                                   kIntervals * 3 * std::chrono::milliseconds(delay));
        finish_player(pid, state);
        if (times.size() < kIntervals + 1) {
            state.SkipWithError("the observer saw too few motions");
            return;
        }
        std::vector<double> errors;
        for (int i = 1; i <= kIntervals; ++i) {
            errors.push_back(std::abs(ms(times[i] - times[i - 1]) - interval));
        }
        const double span = ms(times[kIntervals] - times[0]);
        state.SetIterationTime(span / 1000.0);
        state.counters["median_err_ms"] = quantile(errors, 0.5);
        state.counters["p99_err_ms"] = quantile(errors, 0.99);
        state.counters["worst_err_ms"] = quantile(errors, 1.0);
        state.counters["drift_ms_per_event"] = (span - kIntervals * interval) / kIntervals;
        state.counters["events"] = static_cast<double>(times.size());
    }
}
BENCHMARK(BM_PlaybackIntervals)
    ->Args({1, 100})
    ->Args({10, 100})
    ->Args({50, 100})
    ->Args({10, 400}) // --speed 4: 2.5 ms intervals
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// From fork() to the first synthesised event, for a script of one move.
void BM_StartUp(benchmark::State& state) {
    constexpr int kRuns = 10;
    for (auto _ : state) {
        std::vector<double> startups;
        for (int run = 0; run < kRuns; ++run) {
            const std::string script = write_script("one.json5", 1, 0, ++run_line);
            observer().clear();
            const Clock::time_point start = Clock::now();
            const pid_t pid = start_player(script);
            const auto times = observer().wait_for(1, std::chrono::seconds(10));
            finish_player(pid, state);
            if (times.empty()) {
                state.SkipWithError("the observer saw no motion");
                return;
            }
            startups.push_back(ms(times.front() - start));
        }
        state.SetIterationTime(quantile(startups, 0.5) / 1000.0);
        state.counters["median_ms"] = quantile(startups, 0.5);
        state.counters["worst_ms"] = quantile(startups, 1.0);
    }
}
BENCHMARK(BM_StartUp)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    reprisa::test::start_xvfb();
    const int status = run_benchmarks(argc, argv);
    remove_work_dir();
    return status;
}
