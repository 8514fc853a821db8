// The input listener under load: the cost of a callback, the latency from an
// XTest injection in another process to delivery on the receiving thread, lost
// inputs at 1,000 inputs per second and in a burst of 50,000 moves, and the
// processor time of idle listeners. Runs on a private Xvfb.
#include "Recorder/UniversalRecorder.h"
#include "Recorder/globals.h"
#include "platform/x11/XRecordListener.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Xlib's macros (None, Bool...) stay out of the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace reprisa;
using namespace reprisa::recorder;

namespace {

constexpr int kMaxInputs = 60000;

std::int64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// The injector is a child process forked before any thread exists; it takes
// orders through a pipe and writes the send time of each input into shared memory.
enum class Order : int { Keys, Moves, Burst, Quit };
struct Command {
    Order order;
    int count;
    int per_second; // 0: as fast as possible
};
struct Shared {
    std::int64_t send_ns[kMaxInputs];
    std::atomic<int> done;
};

Shared* shared = nullptr;
int order_pipe = -1;
pid_t injector = -1;

void wait_until_ns(std::int64_t target) {
    timespec ts{static_cast<time_t>(target / 1'000'000'000), static_cast<long>(target % 1'000'000'000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
}

// Moves encode their index in the position, so losses do not mix up the pairing.
int move_x(int i) {
    return 1 + i % 1900;
}
int move_y(int i) {
    return 1 + (i / 1900) % 1000;
}
int move_index(double x, double y) {
    return static_cast<int>(y - 1) * 1900 + static_cast<int>(x - 1);
}

[[noreturn]] void run_injector(int read_fd) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        _exit(3);
    }
    const KeyCode key = XKeysymToKeycode(display, XK_a);
    Command command{};
    while (read(read_fd, &command, sizeof command) == sizeof command && command.order != Order::Quit) {
        const std::int64_t start = now_ns() + 5'000'000;
        for (int i = 0; i < command.count; ++i) {
            if (command.per_second > 0) {
                wait_until_ns(start + std::int64_t{i} * 1'000'000'000 / command.per_second);
            }
            shared->send_ns[i] = now_ns();
            if (command.order == Order::Keys) {
                XTestFakeKeyEvent(display, key, i % 2 == 0, CurrentTime);
            } else {
                XTestFakeMotionEvent(display, 0, move_x(i), move_y(i), CurrentTime);
            }
            // As an input device would: no round trip per input. A burst waits for
            // the server after each move: moves that queue up in the server are
            // merged there before anyone can record them.
            if (command.order != Order::Burst) {
                XFlush(display);
            } else {
                XSync(display, False);
            }
        }
        XSync(display, False);
        shared->done.store(1);
    }
    XCloseDisplay(display);
    _exit(0);
}

void start_injector() {
    void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    shared = new (memory) Shared{};
    int fds[2];
    if (pipe(fds) != 0) {
        std::abort();
    }
    injector = fork();
    if (injector == 0) {
        close(fds[1]);
        run_injector(fds[0]);
    }
    close(fds[0]);
    order_pipe = fds[1];
}

void inject(Order order, int count, int per_second) {
    shared->done.store(0);
    const Command command{order, count, per_second};
    if (write(order_pipe, &command, sizeof command) != sizeof command) {
        std::abort();
    }
}

// Runs the main thread's event loop until done() or the timeout.
void run_loop_until(const std::function<bool()>& done, int timeout_ms) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    poll.start(2);
    QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Latency {
    double median_us = 0;
    double p99_us = 0;
};

Latency latency_of(std::vector<std::int64_t> deltas) {
    if (deltas.empty()) {
        return {};
    }
    std::sort(deltas.begin(), deltas.end());
    const auto at = [&](double q) {
        return static_cast<double>(deltas[std::min(deltas.size() - 1, static_cast<std::size_t>(q * deltas.size()))]) /
               1000.0;
    };
    return {at(0.5), at(0.99)};
}

void report(benchmark::State& state, int sent, int received, const Latency& latency) {
    state.counters["sent"] = sent;
    state.counters["lost"] = sent - received;
    state.counters["median_us"] = latency.median_us;
    state.counters["p99_us"] = latency.p99_us;
}

void set_screen() {
    ScreenWidth = 1920;
    ScreenHeight = 1080;
}

// Keys at 1,000 inputs per second, through the recorder to a receiver on the main thread.
void BM_KeyLatencyToEventSignal(benchmark::State& state) {
    set_screen();
    constexpr int kCount = 5000;
    for (auto _ : state) {
        XRecordListener listener;
        UniversalRecorder recorder;
        recorder.setuphook(listener, true);
        std::vector<std::int64_t> received_ns;
        received_ns.reserve(kCount);
        QObject receiver;
        QObject::connect(&recorder.record_signals(), &RecordSignal::event_signal, &receiver,
                         [&](const ScriptEvent&) { received_ns.push_back(now_ns()); });
        inject(Order::Keys, kCount, 1000);
        run_loop_until([&] { return shared->done.load() == 1 && received_ns.size() >= kCount; }, kCount + 5000);
        run_loop_until([] { return false; }, 100);
        std::vector<std::int64_t> deltas;
        // Within one listener the order holds, so the n-th delivery is the n-th input when none was lost.
        if (received_ns.size() == kCount) {
            for (int i = 0; i < kCount; ++i) {
                deltas.push_back(received_ns[i] - shared->send_ns[i]);
            }
        }
        report(state, kCount, static_cast<int>(received_ns.size()), latency_of(deltas));
    }
}
BENCHMARK(BM_KeyLatencyToEventSignal)->Iterations(1)->Unit(benchmark::kMillisecond);

// Moves at 1,000 per second, seen in the listener's own callback (before the delay rule).
void BM_MoveLatencyInCallback(benchmark::State& state) {
    constexpr int kCount = 5000;
    for (auto _ : state) {
        std::mutex mutex;
        std::vector<std::int64_t> received_ns(kCount, 0);
        int received = 0;
        XRecordListener listener;
        listener.start_mouse({[&](double x, double y) {
                                  const std::int64_t at = now_ns();
                                  const int i = move_index(x, y);
                                  std::lock_guard lock(mutex);
                                  if (i >= 0 && i < kCount && received_ns[i] == 0) {
                                      received_ns[i] = at;
                                      ++received;
                                  }
                              },
                              [](double, double, ListenerButton, bool) {}, [](double, double, int, int) {}});
        inject(Order::Moves, kCount, 1000);
        run_loop_until([&] { return shared->done.load() == 1; }, kCount + 5000);
        run_loop_until([] { return false; }, 200);
        std::lock_guard lock(mutex);
        std::vector<std::int64_t> deltas;
        for (int i = 0; i < kCount; ++i) {
            if (received_ns[i] != 0) {
                deltas.push_back(received_ns[i] - shared->send_ns[i]);
            }
        }
        report(state, kCount, received, latency_of(deltas));
    }
}
BENCHMARK(BM_MoveLatencyInCallback)->Iterations(1)->Unit(benchmark::kMillisecond);

// 50,000 moves as fast as the injector can send them.
void BM_MoveBurst(benchmark::State& state) {
    constexpr int kCount = 50000;
    for (auto _ : state) {
        std::atomic<int> received{0};
        XRecordListener listener;
        listener.start_mouse({[&](double, double) { ++received; }, [](double, double, ListenerButton, bool) {},
                              [](double, double, int, int) {}});
        const std::int64_t start = now_ns();
        inject(Order::Burst, kCount, 0);
        run_loop_until([&] { return shared->done.load() == 1 && received.load() >= kCount; }, 60000);
        run_loop_until([] { return false; }, 200);
        state.counters["sent"] = kCount;
        state.counters["lost"] = kCount - received.load();
        state.counters["inputs_per_s"] = kCount / (static_cast<double>(now_ns() - start - 200'000'000) / 1e9);
    }
}
BENCHMARK(BM_MoveBurst)->Iterations(1)->Unit(benchmark::kMillisecond);

// Processor time over 5 s with both listeners waiting: of the whole process,
// and of the threads that the listeners added.
std::map<std::string, long long> thread_cpu_ns() {
    std::map<std::string, long long> threads;
    const QDir tasks("/proc/self/task");
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(tid + "/schedstat"));
        if (file.open(QIODevice::ReadOnly)) {
            threads[tid.toStdString()] = file.readAll().split(' ').value(0).toLongLong();
        }
    }
    return threads;
}

// Argument 0: the window's listeners (mouse and keyboard); 1: the player's key watch.
void BM_IdleProcessorUse(benchmark::State& state) {
    for (auto _ : state) {
        const auto before_listeners = thread_cpu_ns();
        XRecordListener listener;
        UniversalRecorder recorder;
        recorder.setuphook(listener, state.range(0) == 1);
        const auto cpu_us = [] {
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1'000'000LL + usage.ru_utime.tv_usec +
                   usage.ru_stime.tv_usec;
        };
        // The listener threads settle into their blocking read first.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // Reading /proc costs time of its own, so it stays outside the process's window.
        const auto threads_before = thread_cpu_ns();
        const long long before = cpu_us();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const long long after = cpu_us();
        const auto threads_after = thread_cpu_ns();
        state.counters["process_cpu_ms_in_5s"] = static_cast<double>(after - before) / 1000.0;
        long long listener_ns = 0;
        for (const auto& [tid, ns] : threads_after) {
            if (before_listeners.count(tid) == 0 && threads_before.count(tid) != 0) {
                listener_ns += ns - threads_before.at(tid);
            }
        }
        state.counters["listener_threads_cpu_us_in_5s"] = static_cast<double>(listener_ns) / 1000.0;
    }
}
BENCHMARK(BM_IdleProcessorUse)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// What a callback costs on the listener thread: the delay rule, the event and
// the queued emission to a receiver on another thread.
enum class Input { AcceptedMove, DroppedMove, KeyDown };

void BM_CallbackCost(benchmark::State& state, Input input) {
    set_screen();
    std::atomic<std::int64_t> clock{1'000'000};
    UniversalRecorder recorder([&] { return clock.load(); });
    mouse_interval_ms = 200;
    {
        // Each run starts its fake clock anew.
        std::lock_guard lock(recorder_mutex);
        latest_time = -1;
    }
    QThread receiving_thread;
    receiving_thread.start();
    auto* receiver = new QObject;
    receiver->moveToThread(&receiving_thread);
    QObject::connect(&receiving_thread, &QThread::finished, receiver, &QObject::deleteLater);
    std::atomic<long> delivered{0};
    QObject::connect(&recorder.record_signals(), &RecordSignal::event_signal, receiver,
                     [&](const ScriptEvent&) { ++delivered; });
    const ListenerKey key{std::nullopt, "a", 0x61};
    recorder.on_move(960, 540);
    long emitted = 1;
    for (auto _ : state) {
        switch (input) {
        case Input::AcceptedMove:
            clock += 1000;
            recorder.on_move(960, 540);
            ++emitted;
            break;
        case Input::DroppedMove:
            recorder.on_move(960, 540);
            break;
        case Input::KeyDown:
            recorder.on_press(key);
            ++emitted;
            break;
        }
        // Let the receiver catch up now and then, so the queue stays short.
        if (emitted % 4096 == 0) {
            state.PauseTiming();
            while (delivered.load() < emitted) {
                std::this_thread::yield();
            }
            state.ResumeTiming();
        }
    }
    while (delivered.load() < emitted) {
        std::this_thread::yield();
    }
    receiving_thread.quit();
    receiving_thread.wait();
}
BENCHMARK_CAPTURE(BM_CallbackCost, accepted_move, Input::AcceptedMove);
BENCHMARK_CAPTURE(BM_CallbackCost, dropped_move, Input::DroppedMove);
BENCHMARK_CAPTURE(BM_CallbackCost, key_press, Input::KeyDown);

} // namespace

int main(int argc, char** argv) {
    test::start_xvfb();
    start_injector();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    inject(Order::Quit, 0, 0);
    waitpid(injector, nullptr, 0);
    return 0;
}
