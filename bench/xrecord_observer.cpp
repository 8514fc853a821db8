// Playback as another program that records through XRecord sees it. An
// observer thread of this program holds a RECORD context for motion events and
// nothing else, so it makes no traffic of its own that would make the server
// hand recorded data over sooner; it stamps each event as it arrives. The
// player runs as a separate process on a private Xvfb.
//
// Reported: the error of each interval against the requested delay (median,
// 99th percentile, worst, ms), and for a long recording (100,000 recorded
// events, about 18 MB) the time from fork() to the first event and the
// player's peak memory. The player is found next to this program
// (../src/reprisa) or through REPRISA_PLAYER.
#include "support/BenchSupport.h"
#include "support/TestSupport.h"

#include "Util/Json.h"
#include "Util/Json5.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>

namespace {

using namespace reprisa::bench;
namespace fs = std::filesystem;

class RecordObserver : public Stamps {
public:
    RecordObserver() {
        control_ = XOpenDisplay(nullptr);
        data_ = XOpenDisplay(nullptr);
        if (control_ == nullptr || data_ == nullptr) {
            throw std::runtime_error("observer: cannot open display");
        }
        XRecordRange* range = XRecordAllocRange();
        range->device_events.first = MotionNotify;
        range->device_events.last = MotionNotify;
        XRecordClientSpec clients = XRecordAllClients;
        context_ = XRecordCreateContext(control_, 0, &clients, 1, &range, 1);
        XFree(range);
        XSync(control_, False);
        thread_ = std::thread([this] {
            XRecordEnableContext(data_, context_, &RecordObserver::intercept, reinterpret_cast<XPointer>(this));
        });
        std::unique_lock lock(mutex_);
        seen_.wait(lock, [this] { return started_; });
    }

    ~RecordObserver() {
        XRecordDisableContext(control_, context_);
        XSync(control_, False);
        thread_.join();
        XRecordFreeContext(control_, context_);
        XCloseDisplay(data_);
        XCloseDisplay(control_);
    }

private:
    static void intercept(XPointer closure, XRecordInterceptData* data) {
        const Clock::time_point now = Clock::now();
        auto* self = reinterpret_cast<RecordObserver*>(closure);
        if (data->category == XRecordStartOfData) {
            {
                std::lock_guard lock(self->mutex_);
                self->started_ = true;
            }
            self->seen_.notify_all();
        } else if (data->category == XRecordFromServer) {
            self->add(now);
        }
        XRecordFreeData(data);
    }

    Display* control_ = nullptr;
    Display* data_ = nullptr; // the observer thread's only
    XRecordContext context_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable seen_;
    bool started_ = false; // guarded by mutex_
};

RecordObserver& observer() {
    static RecordObserver instance;
    return instance;
}

pid_t start_player(const std::string& script) {
    // The log goes to a file, as when a user keeps it.
    return reprisa::bench::start_player({script}, work_dir() / "player.out");
}

int run_line = 0;

void BM_ObservedIntervals(benchmark::State& state) {
    constexpr int kIntervals = 500;
    const int delay = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const fs::path path = work_dir() / "intervals.json5";
        {
            std::ofstream out(path);
            out << "{scripts: [\n";
            ++run_line;
            for (int i = 0; i <= kIntervals; ++i) {
                out << "  {type: 'event', delay: " << (i == 0 ? 0 : delay)
                    << ", event_type: 'EM', action_type: 'mouse move', action: [" << 100 + (i % 2) * 50 << ", "
                    << 100 + run_line << "]},\n";
            }
            out << "]}\n";
        }
        observer().clear();
        const pid_t pid = start_player(path);
        const auto times = observer().wait_for(kIntervals + 1, std::chrono::seconds(5) +
                                                                   kIntervals * 3 * std::chrono::milliseconds(delay));
        int status = 0;
        waitpid(pid, &status, 0);
        if (times.size() < kIntervals + 1) {
            state.SkipWithError("the observer saw too few motions");
            return;
        }
        std::vector<double> errors;
        for (int i = 1; i <= kIntervals; ++i) {
            errors.push_back(std::abs(ms(times[i] - times[i - 1]) - delay));
        }
        state.SetIterationTime(ms(times[kIntervals] - times[0]) / 1000.0);
        state.counters["median_err_ms"] = quantile(errors, 0.5);
        state.counters["p99_err_ms"] = quantile(errors, 0.99);
        state.counters["worst_err_ms"] = quantile(errors, 1.0);
    }
}
BENCHMARK(BM_ObservedIntervals)
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A recording as the recording step writes it, its first event a move without
// a delay so that the time to it is the player's start alone.
std::string long_recording() {
    const fs::path path = work_dir() / "long.json5";
    if (fs::exists(path)) {
        return path;
    }
    const reprisa::Json document = recorded_document(100'000, true);
    std::ofstream(path) << reprisa::json5::write(document);
    return path;
}

void BM_LongRecordingStart(benchmark::State& state) {
    constexpr int kRuns = 5;
    const std::string script = long_recording();
    for (auto _ : state) {
        std::vector<double> starts;
        std::vector<double> peaks;
        for (int run = 0; run < kRuns; ++run) {
            observer().clear();
            const Clock::time_point start = Clock::now();
            const pid_t pid = start_player(script);
            const auto times = observer().wait_for(1, std::chrono::seconds(20));
            // The rest plays for hours.
            kill(pid, SIGKILL);
            int status = 0;
            rusage usage{};
            wait4(pid, &status, 0, &usage);
            if (times.empty()) {
                state.SkipWithError("the observer saw no motion");
                return;
            }
            starts.push_back(ms(times.front() - start));
            peaks.push_back(static_cast<double>(usage.ru_maxrss) / 1024.0);
        }
        state.SetIterationTime(quantile(starts, 0.5) / 1000.0);
        state.counters["first_event_median_ms"] = quantile(starts, 0.5);
        state.counters["first_event_worst_ms"] = quantile(starts, 1.0);
        state.counters["peak_MiB"] = quantile(peaks, 0.5);
        state.counters["file_MiB"] = static_cast<double>(fs::file_size(script)) / (1024.0 * 1024.0);
    }
}
BENCHMARK(BM_LongRecordingStart)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    reprisa::test::start_xvfb();
    const int status = run_benchmarks(argc, argv);
    remove_work_dir();
    return status;
}
