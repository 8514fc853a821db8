// Cost of one PluginManager::call: a trivial Lua function, and one that reads
// and writes the node's content as a position-changing plugin does.
#include "Plugin/Manager.h"
#include "script/Parser.h"
#include "Util/Paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <spdlog/spdlog.h>

#include <cstdlib>

namespace {

using reprisa::Json;

void write(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        std::abort();
    }
}

// One plugin in a temporary program folder, loaded once for all benchmarks.
struct Loaded {
    QTemporaryDir folder;
    reprisa::ChainPtr chain;

    Loaded() {
        reprisa::set_program_path(folder.filePath("reprisa"));
        write(folder.filePath("plugins/bench/manifest.json5"),
              R"({"name": "bench", "version": "1", "entry": "bench.lua", "plugin_class": "Bench"})");
        write(folder.filePath("plugins/bench/bench.lua"), R"lua(
local Bench = PluginInterface:extend()
function Bench:register_functions()
    return {
        trivial = function(node) end,
        shift = function(node)
            local action = node.content.action
            action[1] = action[1] + 1
            return node.content.type == "event"
        end,
    }
end
return { Bench = Bench }
)lua");
        spdlog::set_level(spdlog::level::warn);
        reprisa::PluginManager::reload();
        if (reprisa::PluginManager::functions().size() != 2) {
            std::abort();
        }
        chain = reprisa::ScriptParser::parse_document(Json::parse(
            R"({"scripts": [{"type": "event", "delay": 0, "event_type": "EM", "action_type": "mouse move",
                             "action": [10, 20]}]})"));
    }
};

Loaded& loaded() {
    static Loaded instance;
    return instance;
}

void BM_CallTrivialFunction(benchmark::State& state) {
    reprisa::JsonObject* node = loaded().chain->head;
    for (auto _ : state) {
        benchmark::DoNotOptimize(reprisa::PluginManager::call("trivial", node));
    }
}
BENCHMARK(BM_CallTrivialFunction);

void BM_CallFunctionThatMovesThePosition(benchmark::State& state) {
    reprisa::JsonObject* node = loaded().chain->head;
    for (auto _ : state) {
        benchmark::DoNotOptimize(reprisa::PluginManager::call("shift", node));
    }
}
BENCHMARK(BM_CallFunctionThatMovesThePosition);

} // namespace

BENCHMARK_MAIN();
