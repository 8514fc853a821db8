// The screen plugin's costs on a private Xvfb under openbox:
// - BM_Pixel: one reprisa.pixel() as the X11 view reads it (GetImage of one pixel);
// - BM_Windows: the window list with 50 client windows (one round trip for all);
// - then, printed: the processor time of this process while a wait_window
//   judge polls for a window that never comes (3 s), in % of one core; and the
//   time from an injected F9 to the player's exit during a 30 s wait (5 runs).
// Run on a quiet machine: build/bench/bench_screen_plugin
#include "Plugin/Manager.h"
#include "Plugin/PluginHost.h"
#include "Util/Paths.h"
#include "input/DesktopView.h"
#include "input/Platform.h"
#include "x11/X11Backend.h"
#include "runner/CommandLineRunner.h"
#include "support/BenchSupport.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <spdlog/spdlog.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace reprisa;
using bench::Clock;

std::shared_ptr<DesktopView> view;

void BM_Pixel(benchmark::State& state) {
    int x = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(view->pixel(x, 500));
        x = (x + 37) % 1920;
    }
}
BENCHMARK(BM_Pixel)->Unit(benchmark::kMicrosecond);

void BM_Windows(benchmark::State& state) {
    std::size_t listed = 0;
    for (auto _ : state) {
        listed = view->windows().size();
    }
    state.counters["windows"] = static_cast<double>(listed);
}
BENCHMARK(BM_Windows)->Unit(benchmark::kMicrosecond);

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void copy_plugin(const QString& program_folder) {
    const QDir source(QDir::cleanPath(REPRISA_TEST_DATA "/../../plugins/screen"));
    for (const QString& name : source.entryList(QDir::Files)) {
        test::write_file(program_folder + "/plugins/screen/" + name, test::read_file(source.filePath(name)));
    }
}

// A wait_window judge polling for 3 s, played in this process.
void polling_cost(const QString& folder) {
    set_program_path(folder + "/reprisa");
    copy_plugin(folder);
    PluginManager::reload();
    const QString script = folder + "/poll.json5";
    test::write_file(script, R"({scripts: [
        {type: "if", judge: "wait_window", window: "Never There", timeout: 3000, do: [], else: []}]})");
    StopFlag flag;
    CommandLineRunner runner({script}, 1, flag);
    runner.playback.desktop = view;
    PluginHost host;
    host.desktop = view;
    host.screen_width = 1920;
    host.screen_height = 1080;
    host.wait = [&](std::chrono::milliseconds length) { return runner.wait_unless_stopped(length); };
    const PluginHostScope scope(host);
    const double cpu_before = cpu_seconds();
    const auto start = Clock::now();
    runner.run_script_from_path({script});
    const double wall = bench::ms(Clock::now() - start) / 1000.0;
    std::printf("wait_window polling 50 windows for %.2f s: %.2f %% of one core (this process)\n", wall,
                100.0 * (cpu_seconds() - cpu_before) / wall);
}

// F9 during a 30 s wait: from the injected key to the player's exit.
void f9_latency(const QString& folder) {
    const QString player = folder + "/reprisa";
    QFile::copy(QString::fromStdString(bench::player_path()), player);
    QFile::setPermissions(player, QFile::permissions(player) | QFileDevice::ExeOwner);
    const QString script = folder + "/long.json5";
    test::write_file(script, R"({scripts: [
        {type: "if", judge: "wait_window", window: "Never There", timeout: 30000, do: [], else: []}]})");
    Display* injector = XOpenDisplay(nullptr);
    const KeyCode f9 = XKeysymToKeycode(injector, XK_F9);
    std::vector<double> figures;
    for (int run = 0; run < 5; ++run) {
        std::fflush(stdout); // a child must not write this process's buffer again
        const pid_t pid = fork();
        if (pid == 0) {
            freopen("/dev/null", "w", stdout);
            execl(player.toLocal8Bit().constData(), "reprisa", script.toLocal8Bit().constData(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        QThread::msleep(1500); // started, listening, waiting
        const auto pressed = Clock::now();
        XTestFakeKeyEvent(injector, f9, True, 0);
        XTestFakeKeyEvent(injector, f9, False, 0);
        XFlush(injector);
        int status = 0;
        waitpid(pid, &status, 0);
        figures.push_back(bench::ms(Clock::now() - pressed));
    }
    XCloseDisplay(injector);
    std::printf("F9 to exit during a 30 s wait_window: median %.1f ms, max %.1f ms (5 runs)\n",
                bench::quantile(figures, 0.5), bench::quantile(figures, 1.0));
}

} // namespace

int main(int argc, char** argv) {
    test::start_xvfb();
    QProcess openbox;
    openbox.start("openbox", {"--sm-disable"});
    openbox.waitForStarted();
    QThread::msleep(1000);
    Display* display = XOpenDisplay(nullptr);
    for (int i = 0; i < 50; ++i) {
        const Window window =
            XCreateSimpleWindow(display, DefaultRootWindow(display), 10 * i, 10 * i, 200, 100, 0, 0, 0xffffff);
        XStoreName(display, window, ("bench window " + std::to_string(i)).c_str());
        XMapWindow(display, window);
    }
    XFlush(display);
    view = test::x11_backend().create_desktop_view();
    for (int i = 0; i < 100 && view->windows().size() < 50; ++i) {
        QThread::msleep(50);
    }
    spdlog::set_level(spdlog::level::err);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    QTemporaryDir folder;
    polling_cost(folder.path());
    f9_latency(folder.path());
    view.reset();
    XCloseDisplay(display);
    openbox.terminate();
    openbox.waitForFinished(3000);
    return 0;
}
