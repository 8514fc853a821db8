// Pictures of the screen and what is on them, on a private 1920x1080 Xvfb:
// - BM_Capture: the whole screen through the X11 view (MIT-SHM);
// - BM_Find: a 64x64 anchor on a busy screen, capture included, beside
//   BM_Baseline, one plain matchTemplate over the full-resolution screen;
//   both must find the same place (printed);
// - BM_NothingFound: an anchor that is not there; BM_FourScales: four scales;
// - BM_ReadText: OCR of a 400x100 region; BM_FindTextFullScreen: capture and
//   OCR of a screen of text lines, as find_text does;
// - then, printed: the processor time of a wait_image judge polling for 3 s
//   for an anchor that is not there, in % of one core.
// Run on a quiet machine: build/bench/bench_screen_images
#include "Plugin/Manager.h"
#include "Plugin/PluginHost.h"
#include "Util/Paths.h"
#include "image/PngFile.h"
#include "image/Vision.h"
#include "input/DesktopView.h"
#include "input/Platform.h"
#include "runner/RunScriptClass.h"
#include "support/BenchSupport.h"
#include "support/TestSupport.h"

#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <spdlog/spdlog.h>

#include <sys/resource.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace reprisa;
using bench::Clock;

std::shared_ptr<DesktopView> view;
ScreenImage anchor;
ScreenImage absent;
const ScreenRect kScreen{0, 0, 1920, 1080};
const QPoint kAnchorAt(1201, 633);

ScreenImage from_qimage(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    ScreenImage out{image.width(), image.height(), {}, 1.0};
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = image.constScanLine(y);
        out.bgra.insert(out.bgra.end(), row, row + image.width() * 4);
    }
    return out;
}

// Shapes in many colours, as busy as a desktop gets.
QImage busy_picture(QSize size, quint32 seed) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor("#d0d0d0"));
    QRandomGenerator random(seed);
    QPainter painter(&image);
    for (int i = 0; i < size.width() * size.height() / 300; ++i) {
        painter.fillRect(random.bounded(size.width()), random.bounded(size.height()), 3 + random.bounded(40),
                         3 + random.bounded(25), QColor::fromRgb(random.generate() | 0xff000000u));
    }
    return image;
}

// A screen of text lines on a plain background.
QImage text_picture(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font("DejaVu Sans");
    font.setPixelSize(16);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int line = 0; line < 24; ++line) {
        painter.drawText(40 + (line % 3) * 600, 40 + line * 40,
                         QString("Line %1: the quick brown fox jumps over the lazy dog").arg(line));
    }
    return image;
}

// A window over the whole screen that shows `picture`.
class Backdrop {
public:
    Backdrop() : display_(XOpenDisplay(nullptr)) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        window_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, 1920, 1080, 0, CopyFromParent, InputOutput,
                                CopyFromParent, CWOverrideRedirect, &attributes);
        XMapRaised(display_, window_);
        XSync(display_, False);
    }
    ~Backdrop() { XCloseDisplay(display_); }
    void show(QImage picture) {
        picture = picture.convertToFormat(QImage::Format_RGB32);
        XImage* image = XCreateImage(display_, DefaultVisual(display_, 0), 24, ZPixmap, 0,
                                     reinterpret_cast<char*>(picture.bits()), 1920, 1080, 32, picture.bytesPerLine());
        XPutImage(display_, window_, DefaultGC(display_, 0), image, 0, 0, 0, 0, 1920, 1080);
        image->data = nullptr; // Qt's
        XDestroyImage(image);
        XSync(display_, False);
    }

private:
    Display* display_;
    Window window_ = 0;
};

void BM_Capture(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(view->capture(kScreen).bgra.data());
    }
}
BENCHMARK(BM_Capture)->Unit(benchmark::kMillisecond);

void find_with(benchmark::State& state, const ScreenImage& sought, std::vector<double> scales) {
    MatchRequest request;
    request.scales = std::move(scales);
    ImageMatch match;
    for (auto _ : state) {
        match = vision().find(view->capture(kScreen), sought, request);
    }
    state.counters["x"] = match.place.x;
    state.counters["y"] = match.place.y;
    state.counters["score"] = match.score;
}

void BM_Find(benchmark::State& state) {
    find_with(state, anchor, {1.0});
}
BENCHMARK(BM_Find)->Unit(benchmark::kMillisecond);

void BM_Baseline(benchmark::State& state) {
    cv::Mat sought;
    cv::cvtColor(cv::Mat(anchor.height, anchor.width, CV_8UC4, anchor.bgra.data()), sought, cv::COLOR_BGRA2BGR);
    cv::Point at;
    double score = 0;
    for (auto _ : state) {
        ScreenImage screen = view->capture(kScreen);
        cv::Mat colours;
        cv::cvtColor(cv::Mat(screen.height, screen.width, CV_8UC4, screen.bgra.data()), colours, cv::COLOR_BGRA2BGR);
        cv::Mat result;
        cv::matchTemplate(colours, sought, result, cv::TM_CCOEFF_NORMED);
        cv::minMaxLoc(result, nullptr, &score, nullptr, &at);
    }
    state.counters["x"] = at.x;
    state.counters["y"] = at.y;
    state.counters["score"] = score;
}
BENCHMARK(BM_Baseline)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_NothingFound(benchmark::State& state) {
    find_with(state, absent, {1.0});
}
BENCHMARK(BM_NothingFound)->Unit(benchmark::kMillisecond);

void BM_FourScales(benchmark::State& state) {
    find_with(state, anchor, {0.75, 1.0, 1.25, 1.5});
}
BENCHMARK(BM_FourScales)->Unit(benchmark::kMillisecond);

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A wait_image judge polling for 3 s for an anchor that is not there.
void polling_cost(const QString& folder) {
    set_program_path(folder + "/reprisa");
    const QDir source(QDir::cleanPath(REPRISA_TEST_DATA "/../../plugins/screen"));
    for (const QString& name : source.entryList(QDir::Files)) {
        test::write_file(folder + "/plugins/screen/" + name, test::read_file(source.filePath(name)));
    }
    write_png((folder + "/absent.png").toStdString(), absent);
    PluginManager::reload();
    const QString script = folder + "/poll.json5";
    test::write_file(script, R"({scripts: [
        {type: "if", judge: "wait_image", image: "absent.png", timeout: 3000, do: [], else: [{type: "custom"}]}]})");
    StopFlag flag;
    RunScriptCMDClass runner({script}, 1, flag);
    runner.playback.desktop = view;
    PluginHost host;
    host.desktop = view;
    host.screen_width = 1920;
    host.screen_height = 1080;
    host.script_folder = folder.toStdString();
    host.wait = [&](std::chrono::milliseconds length) { return runner.wait_unless_stopped(length); };
    const PluginHostScope scope(host);
    const double cpu_before = cpu_seconds();
    const auto start = Clock::now();
    runner.run_script_from_path({script});
    const double wall = bench::ms(Clock::now() - start) / 1000.0;
    std::printf("wait_image polling a busy 1920x1080 screen for %.2f s: %.2f %% of one core (this process)\n", wall,
                100.0 * (cpu_seconds() - cpu_before) / wall);
}

Backdrop* backdrop = nullptr;

void BM_ReadText(benchmark::State& state) {
    backdrop->show(text_picture({1920, 1080}));
    std::size_t words = 0;
    for (auto _ : state) {
        words = vision().read(view->capture({30, 15, 400, 100}), "eng", [] { return false; }).size();
    }
    state.counters["words"] = static_cast<double>(words);
}
BENCHMARK(BM_ReadText)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_FindTextFullScreen(benchmark::State& state) {
    backdrop->show(text_picture({1920, 1080}));
    std::size_t words = 0;
    for (auto _ : state) {
        words = vision().read(view->capture(kScreen), "eng", [] { return false; }).size();
    }
    state.counters["words"] = static_cast<double>(words);
}
BENCHMARK(BM_FindTextFullScreen)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    test::start_xvfb();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QImage screen = busy_picture({1920, 1080}, 1);
    const QImage sought = busy_picture({64, 64}, 2);
    QPainter(&screen).drawImage(kAnchorAt, sought);
    anchor = from_qimage(sought);
    absent = from_qimage(busy_picture({64, 64}, 3));
    Backdrop shown;
    backdrop = &shown;
    shown.show(screen);
    view = create_desktop_view();
    vision(); // loaded before the figures
    spdlog::set_level(spdlog::level::err);
    std::printf("the anchor lies at %d, %d\n", kAnchorAt.x(), kAnchorAt.y());
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    shown.show(screen);
    QTemporaryDir folder;
    polling_cost(folder.path());
    view.reset();
    return 0;
}
