// Cost of one PluginManager::call: a trivial Lua function, one that reads and
// writes the node's content as a position-changing plugin does, and one that
// loops (1,000 additions). Each is measured as a run calls it, ready for a
// stop, and bare (argument 0), which tells what being ready for a stop costs.
#include "Plugin/LuaBinding.h"
#include "Plugin/Manager.h"
#include "script/Parser.h"
#include "Util/Paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdint>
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
        loop = function(node)
            local sum = 0
            for i = 1, 1000 do
                sum = sum + i
            end
            return sum > 0
        end,
    }
end
return { Bench = Bench }
)lua");
        spdlog::set_level(spdlog::level::warn);
        reprisa::PluginManager::reload();
        if (reprisa::PluginManager::functions().size() != 3) {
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

// A run watches its stop flag while it plays; here it is never raised.
std::atomic<bool> never_stopped{false};

void no_op_hook(lua_State*, lua_Debug*) {}

// Argument 1: as a run calls it (its stop flag watched). 0: no stop flag
// watched, the bare call. 2: with a count hook set throughout, which makes the
// VM check every instruction, as a stop hook that is always on would.
void call(benchmark::State& state, const char* function) {
    reprisa::JsonObject* node = loaded().chain->head;
    lua_State* lua = reprisa::LuaHost::instance().state();
    const std::int64_t mode = state.range(0);
    if (mode == 2) {
        lua_sethook(lua, no_op_hook, LUA_MASKCOUNT, 4096);
    }
    if (mode != 0) {
        reprisa::LuaHost::watch_stop_flag(&never_stopped);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(reprisa::PluginManager::call(function, node));
    }
    reprisa::LuaHost::watch_stop_flag(nullptr);
    lua_sethook(lua, nullptr, 0, 0);
    state.SetLabel(mode == 1 ? "as a run calls it" : mode == 0 ? "bare" : "with a count hook throughout");
}

void BM_CallTrivialFunction(benchmark::State& state) {
    call(state, "trivial");
}
BENCHMARK(BM_CallTrivialFunction)->Arg(1)->Arg(0)->Arg(2);

void BM_CallFunctionThatMovesThePosition(benchmark::State& state) {
    call(state, "shift");
}
BENCHMARK(BM_CallFunctionThatMovesThePosition)->Arg(1)->Arg(0)->Arg(2);

void BM_CallFunctionThatLoops(benchmark::State& state) {
    call(state, "loop");
}
BENCHMARK(BM_CallFunctionThatLoops)->Arg(1)->Arg(0)->Arg(2);

} // namespace

BENCHMARK_MAIN();
