// Loading a script whose objects fail to link: every failure is logged with
// its trace, and loading must stay close to loading a clean script of the
// same size. Both scripts hold 100 objects; the log is formatted in full
// (traces resolved) but written nowhere.
//
//   build/bench/bench_link_errors
//
// "FirstLoad" runs once, first, so it includes what the process pays for its
// first trace (reading the debug information).
#include "runner/WindowRunner.h"

#include <benchmark/benchmark.h>

#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <QFile>
#include <QTemporaryDir>

#include <string>

namespace {

QString write_script(const QTemporaryDir& folder, const char* name, const std::string& object) {
    std::string text = "{scripts: [";
    for (int i = 0; i < 100; ++i) {
        text += object + ",";
    }
    text += "]}";
    const QString path = folder.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text.data(), static_cast<qint64>(text.size()));
    return path;
}

struct Scripts {
    QTemporaryDir folder;
    QString clean = write_script(folder, "clean.json5", "{type:'custom'}");
    QString broken = write_script(folder, "broken.json5", "{type:'sequence',events:1}");
};

Scripts& scripts() {
    static Scripts instance;
    return instance;
}

void quiet_log() {
    auto logger = std::make_shared<spdlog::logger>("bench", std::make_shared<spdlog::sinks::null_sink_mt>());
    logger->set_level(spdlog::level::debug);
    spdlog::set_default_logger(logger);
}

void load(benchmark::State& state, const QString& path) {
    quiet_log();
    for (auto _ : state) {
        reprisa::ChainPtr chain = reprisa::parse_script_file(path);
        benchmark::DoNotOptimize(chain);
    }
}

void BM_FirstLoadWithLinkErrors(benchmark::State& state) {
    load(state, scripts().broken);
}
void BM_LoadClean(benchmark::State& state) {
    load(state, scripts().clean);
}
void BM_LoadWithLinkErrors(benchmark::State& state) {
    load(state, scripts().broken);
}

BENCHMARK(BM_FirstLoadWithLinkErrors)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadClean)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadWithLinkErrors)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
