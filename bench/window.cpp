// The main window: start-up of the real program to its window on a private
// Xvfb, the cost of the recording step per event (log view line included), the
// longest stall of the window's event loop while 1,000 inputs per second are
// recorded for 10 s, and resident memory idle and after 100,000 events.
#include "Recorder/Recorder.h"
#include "Recorder/globals.h"
#include "Util/Paths.h"
#include "support/BenchSupport.h"
#include "support/TestSupport.h"
#include "ui/UIFunc.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

// Xlib's macros stay out of the headers above.
#include <X11/Xlib.h>

using namespace reprisa;
using Clock = std::chrono::steady_clock;

namespace {

double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))];
}

double thread_cpu_us() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

double resident_mb(qint64 pid = 0) {
    QFile status(pid == 0 ? QString("/proc/self/status") : QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return 0;
}

bool window_viewable(Display* display) {
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned count = 0;
    bool found = false;
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            XWindowAttributes attributes;
            if (XFetchName(display, children[i], &name) && name != nullptr) {
                found = std::string(name).rfind("Reprisa", 0) == 0 &&
                        XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable;
                XFree(name);
            }
        }
        XFree(children);
    }
    return found;
}

// From starting the process to its window mapped on the screen, and the
// process's resident memory once it has sat idle for a second.
void BM_StartUpToWindow(benchmark::State& state) {
    constexpr int kRuns = 15;
    Display* display = XOpenDisplay(nullptr);
    QTemporaryDir folder;
    // The player starts the window program beside it.
    for (const char* name : {"reprisa", "reprisa-window"}) {
        QFile::copy(QStringLiteral(REPRISA_BINARY_DIR "/src/") + name, folder.filePath(name));
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("REPRISA_DATA_ROOT", REPRISA_BINARY_DIR);
    for (auto _ : state) {
        std::vector<double> startups;
        double idle_mb = 0;
        for (int run = 0; run < kRuns; ++run) {
            QProcess program;
            program.setProcessEnvironment(environment);
            program.setWorkingDirectory(folder.path());
            program.setStandardOutputFile(QProcess::nullDevice());
            program.setStandardErrorFile(QProcess::nullDevice());
            const Clock::time_point start = Clock::now();
            program.start(folder.filePath("reprisa"), {});
            while (!window_viewable(display) && Clock::now() - start < std::chrono::seconds(20)) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            startups.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (run == 0) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                idle_mb = resident_mb(program.processId());
            }
            program.kill();
            program.waitForFinished();
            while (window_viewable(display)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        state.SetIterationTime(quantile(startups, 0.5) / 1000.0);
        state.counters["median_ms"] = quantile(startups, 0.5);
        state.counters["worst_ms"] = quantile(startups, 1.0);
        state.counters["idle_rss_MB"] = idle_mb;
    }
    XCloseDisplay(display);
}
BENCHMARK(BM_StartUpToWindow)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

ScriptEvent move_event(int i) {
    ScriptEvent event(Json{{"delay", 1},
                           {"event_type", "EM"},
                           {"action_type", "mouse move"},
                           {"action", {(i % 1920) / 1920.0, (i % 1080) / 1080.0}}});
    event.position_is_pair = true;
    return event;
}

struct Window {
    QTemporaryDir folder;
    std::unique_ptr<UIFunc> window;
    Window() {
        set_program_path(folder.filePath("reprisa"));
        qputenv("REPRISA_DATA_ROOT", REPRISA_BINARY_DIR);
        // DEBUG lines are formatted as in the program, then dropped.
        auto logger = std::make_shared<spdlog::logger>("bench", std::make_shared<spdlog::sinks::null_sink_mt>());
        logger->set_level(spdlog::level::debug);
        spdlog::set_default_logger(logger);
        window = std::make_unique<UIFunc>(qApp);
        window->show();
        QCoreApplication::processEvents();
        window->recording().on_record_clicked();
    }
};

// One event through on_record_event while recording, as the listener's queued
// signal delivers it: conversion, buffer, counter, status line and log view line.
void BM_RecordingStep(benchmark::State& state) {
    for (auto _ : state) {
        Window w;
        std::vector<double> costs;
        costs.reserve(10000);
        for (int i = 0; i < 10000; ++i) {
            const ScriptEvent event = move_event(i);
            const Clock::time_point start = Clock::now();
            w.window->on_record_event(event);
            costs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
        QCoreApplication::processEvents();
        // The log view's lines and the status line are shown once per frame: at
        // 1,000 inputs a second, a frame carries 16 events. Their cost spread
        // over the events, with the step itself:
        // On a loaded machine wall time counts other processes too; the
        // thread's processor time does not.
        const Clock::time_point start = Clock::now();
        const double cpu_start = thread_cpu_us();
        for (int i = 0; i < 10000; ++i) {
            w.window->on_record_event(move_event(i));
            if (i % 16 == 15) {
                w.window->recording().flush_view();
            }
        }
        w.window->recording().flush_view();
        const double with_view = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / 10000;
        state.counters["with_view_cpu_us"] = (thread_cpu_us() - cpu_start) / 10000;
        state.SetIterationTime(quantile(costs, 0.5) / 1e6);
        state.counters["median_us"] = quantile(costs, 0.5);
        state.counters["p99_us"] = quantile(costs, 0.99);
        state.counters["with_view_us"] = with_view;
    }
}
BENCHMARK(BM_RecordingStep)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Events emitted on the recorder's signal from another thread at 1,000 per
// second for 10 s, received by the window through its queued connection; a
// 1 ms timer on the window's thread measures the longest gap of its loop.
void BM_EventLoopStallWhileRecording(benchmark::State& state) {
    for (auto _ : state) {
        Window w;
        std::atomic<bool> done = false;
        std::thread feeder([&] {
            const Clock::time_point start = Clock::now();
            for (int i = 0; i < 10000; ++i) {
                std::this_thread::sleep_until(start + std::chrono::microseconds(1000 * i));
                emit w.window->record_front().record_signals().event_signal(move_event(i));
            }
            done = true;
        });
        double worst_gap_ms = 0;
        Clock::time_point last = Clock::now();
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const Clock::time_point now = Clock::now();
            worst_gap_ms = std::max(worst_gap_ms, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        });
        ticker.start(1);
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        feeder.join();
        QCoreApplication::processEvents();
        ticker.stop();
        state.SetIterationTime(worst_gap_ms / 1000.0);
        state.counters["worst_gap_ms"] = worst_gap_ms;
        state.counters["recorded"] = w.window->recording().count();
    }
}
BENCHMARK(BM_EventLoopStallWhileRecording)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Resident memory of the window before and after recording 100,000 events.
void BM_MemoryAfter100kEvents(benchmark::State& state) {
    for (auto _ : state) {
        Window w;
        QCoreApplication::processEvents();
        const double before = resident_mb();
        for (int i = 0; i < 100000; ++i) {
            w.window->on_record_event(move_event(i));
            if (i % 16 == 15) { // a frame at 1,000 inputs a second
                w.window->recording().flush_view();
            }
        }
        QCoreApplication::processEvents();
        const double after = resident_mb();
        state.SetIterationTime(1e-3);
        state.counters["rss_before_MB"] = before;
        state.counters["rss_after_MB"] = after;
        state.counters["growth_MB"] = after - before;
        state.counters["buffered"] = static_cast<double>(w.window->recording().entries().size());
    }
}
BENCHMARK(BM_MemoryAfter100kEvents)->Iterations(1)->UseManualTime();

} // namespace

int main(int argc, char** argv) {
    reprisa::test::start_xvfb();
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    ScreenWidth = 1920;
    ScreenHeight = 1080;
    return reprisa::bench::run_benchmarks(argc, argv);
}
