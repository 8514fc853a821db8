// A stop raised on another thread ends plugin code that never returns, and
// plugin calls outside a stop run without a hook.
#include "Plugin/LuaBinding.h"
#include "Plugin/Manager.h"
#include "Util/Paths.h"
#include "script/Parser.h"
#include "support/ProcessState.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <lua.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

using namespace reprisa;

namespace {

constexpr const char* kPluginCode = R"lua(
local Loops = PluginInterface:extend()
function Loops:register_functions()
    return {
        spin = function(node) while true do end end,
        spin_in_wrap = function(node) coroutine.wrap(function() while true do end end)() end,
        spin_after_resume = function(node)
            local co = coroutine.create(function() while true do end end)
            coroutine.resume(co)
            while true do end
        end,
        spin_guarded = function(node) while true do pcall(function() while true do end end) end end,
        sum = function(node)
            local s = 0
            for i = 1, 200000 do s = s + i end
            return s
        end,
        sum_in_wrap = function(node) return coroutine.wrap(function() return 7 end)() end,
        coroutines = function(node)
            local co = coroutine.create(function(a) return coroutine.yield(a + 1) * 2 end)
            local _, first = coroutine.resume(co, 1)
            local _, second = coroutine.resume(co, 10)
            local _, refused = pcall(function() coroutine.wrap(5) end)
            return { first, second, coroutine.status(co), refused }
        end,
    }
end
return { Loops = Loops }
)lua";

class PluginStoppingTest : public test::ProcessStateTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        place_program();
        test::write_file(folder.filePath("plugins/loops/manifest.json5"),
                         R"({"name": "loops", "version": "1", "entry": "loops.lua", "plugin_class": "Loops"})");
        test::write_file(folder.filePath("plugins/loops/loops.lua"), kPluginCode);
        PluginManager::reload();
        ASSERT_EQ(PluginManager::functions().size(), 7u);
        chain = ScriptParser::parse_document(Json::parse(R"({"scripts": [{"type": "custom"}]})"));
        LuaHost::watch_stop_flag(&stop);
    }
    void TearDown() override { LuaHost::watch_stop_flag(nullptr); }

    Json call(const std::string& name) { return call_with_node(*PluginManager::functions().find(name), chain->head); }

    // What every stop path does: raise the flag, then arm the hook. Lua that
    // the stop does not end would spin until the suite's timeout; a deadline
    // of its own ends the test program at once, saying why.
    void raise_stop_after(std::chrono::microseconds delay) {
        call_ended = false;
        raiser = std::thread([this, delay] {
            std::this_thread::sleep_for(delay);
            stop = true;
            LuaHost::arm_stop_hook();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!call_ended) {
                if (std::chrono::steady_clock::now() > deadline) {
                    std::fprintf(stderr, "A Lua call went on 10 s after its stop: no stop hook ended it\n");
                    std::fflush(stderr);
                    std::_Exit(1);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    // After the stopped call has returned.
    void join_raiser() {
        call_ended = true;
        raiser.join();
    }

    static int hook_mask() { return lua_gethookmask(LuaHost::instance().state()); }

    ChainPtr chain;
    std::atomic<bool> stop{false};
    std::atomic<bool> call_ended{false};
    std::thread raiser;
};

TEST_F(PluginStoppingTest, AStopFromAnotherThreadEndsLuaThatNeverReturnsAsAStop) {
    for (const char* name : {"spin", "spin_in_wrap", "spin_after_resume", "spin_guarded"}) {
        SCOPED_TRACE(name);
        stop = false;
        raise_stop_after(std::chrono::milliseconds(20));
        EXPECT_THROW(call(name), LuaStopped);
        join_raiser();
    }
}

TEST_F(PluginStoppingTest, AStopRaisedBeforeTheCallEndsIt) {
    stop = true;
    EXPECT_THROW(call("spin"), LuaStopped);
}

TEST_F(PluginStoppingTest, CallsOutsideAStopRunInFullAndLeaveNoHook) {
    EXPECT_EQ(call("sum"), 20000100000);
    EXPECT_EQ(hook_mask(), 0);

    // The hook armed for a stop stays behind; the next run's calls must
    // neither stop nor pay for it.
    raise_stop_after(std::chrono::milliseconds(5));
    EXPECT_THROW(call("spin"), LuaStopped);
    join_raiser();
    std::atomic<bool> next_run{false};
    LuaHost::watch_stop_flag(&next_run);
    EXPECT_EQ(call("sum"), 20000100000);
    EXPECT_EQ(hook_mask(), 0);

    // Creating a coroutine gives the creating thread a hook for a while.
    EXPECT_EQ(call("sum_in_wrap"), 7);
    EXPECT_EQ(call("sum"), 20000100000);
    EXPECT_EQ(hook_mask(), 0);
}

TEST_F(PluginStoppingTest, CoroutinesBehaveAsLuasOwn) {
    const Json result = call("coroutines");
    ASSERT_EQ(result.size(), 4u) << result.dump();
    EXPECT_EQ(result[0], 2);
    EXPECT_EQ(result[1], 20);
    EXPECT_EQ(result[2], "dead");
    EXPECT_THAT(result[3].get<std::string>(), ::testing::HasSubstr("bad argument #1 to 'wrap' (function expected"));
}

// Raised at every moment of a call's start and its loop: no stop is lost
// between the flag's look and the hook's change on the two threads.
TEST_F(PluginStoppingTest, NoStopIsLostWhateverTheMoment) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        stop = false;
        raise_stop_after(std::chrono::microseconds(attempt % 20 * 25));
        EXPECT_THROW(call(attempt % 2 == 0 ? "spin" : "spin_after_resume"), LuaStopped) << attempt;
        join_raiser();
    }
}

// The plugins' os.execute and io.popen give what Lua's own give: the same
// code runs in the plugin state and in a plain one.
TEST(ShellCommandsTest, GiveWhatLuasOwnFunctionsGive) {
    const char* const cases[] = {
        "return os.execute('exit 3')",
        "return os.execute('true')",
        "return os.execute()",
        // The command starts with no signal blocked, as from a shell.
        "return os.execute('kill -TERM $$')",
        "local f = io.popen('echo hi; exit 2') return f:read('a'), f:close()",
        "local f = io.popen('cat >/dev/null', 'w') f:write('x') return f:close()",
        "local f = io.popen('kill -INT $$') f:read('a') return f:close()",
        "return pcall(io.popen, 'true', 'rw')",
        "local f = io.popen('true') f:close() return pcall(f.read, f)",
        "return io.type(io.popen('true'))",
    };
    lua_State* plain = luaL_newstate();
    luaL_openlibs(plain);
    const auto results = [](lua_State* state, const char* code) {
        std::string text;
        if (luaL_dostring(state, code) != LUA_OK) {
            text = std::string("error ") + lua_tostring(state, -1);
        }
        for (int i = 1; i <= lua_gettop(state); ++i) {
            text += std::string(luaL_tolstring(state, i, nullptr)) + "|";
            lua_pop(state, 1);
        }
        lua_settop(state, 0);
        return text;
    };
    for (const char* code : cases) {
        SCOPED_TRACE(code);
        std::string ours;
        LuaHost::instance().run([&](lua_State* state) { ours = results(state, code); });
        EXPECT_EQ(ours, results(plain, code));
    }
    lua_close(plain);
}

TEST_F(PluginStoppingTest, AStopEndsACommandAndItsChildren) {
    test::write_file(folder.filePath("plugins/commands/manifest.json5"),
                     R"({"name": "commands", "version": "1", "entry": "commands.lua", "plugin_class": "Commands"})");
    test::write_file(folder.filePath("plugins/commands/commands.lua"), R"lua(
local Commands = PluginInterface:extend()
function Commands:register_functions()
    return {
        execute = function(node) os.execute('sleep 29.011; true') end,
        popen = function(node) io.popen('sleep 29.012; true'):read('a') end,
        popen_write = function(node) io.popen('sleep 29.013; true', 'w'):close() end,
    }
end
return { Commands = Commands }
)lua");
    PluginManager::reload();
    for (const std::string name : {"execute", "popen", "popen_write"}) {
        SCOPED_TRACE(name);
        stop = false;
        raise_stop_after(std::chrono::milliseconds(300));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_THROW(call(name), LuaStopped);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        join_raiser();
        std::string left;
        EXPECT_NE(test::run_command("pgrep -f 'sleep 29[.]01'", &left), 0) << left;
    }
}

// A stop seen by the command's own wait, before any hook is armed, ends the
// whole tree: children that left the command's process group too.
TEST_F(PluginStoppingTest, AStopBeforeTheHookEndsEveryDescendantOfACommand) {
    test::write_file(folder.filePath("plugins/escapes/manifest.json5"),
                     R"({"name": "escapes", "version": "1", "entry": "escapes.lua", "plugin_class": "Escapes"})");
    test::write_file(folder.filePath("plugins/escapes/escapes.lua"), R"lua(
local Escapes = PluginInterface:extend()
function Escapes:register_functions()
    local function said(ok, how, code) return tostring(ok) .. ' ' .. how .. ' ' .. code end
    local function run(command)
        return function(node) return said(os.execute(command .. '\nsleep 29.049')) end
    end
    return {
        background = run('sleep 29.041 &'),
        setsid = run('setsid sleep 29.042 &'),
        setsid_fork = run('setsid -f sleep 29.043'),
        nohup = run('nohup sleep 29.044 >/dev/null 2>&1 &'),
        popen = function(node) return said(io.popen('setsid -f sleep 29.045; sleep 29.049'):close()) end,
    }
end
return { Escapes = Escapes }
)lua");
    PluginManager::reload();
    for (const std::string name : {"background", "setsid", "setsid_fork", "nohup", "popen"}) {
        SCOPED_TRACE(name);
        stop = false;
        std::thread raiser([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            stop = true; // and no hook
        });
        const auto start = std::chrono::steady_clock::now();
        const Json result = call(name);
        raiser.join();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(result, "nil signal 9");
        // The command gave its status only once its whole tree had ended.
        std::string left;
        EXPECT_NE(test::run_command("pgrep -f 'sleep 29[.]04'", &left), 0) << left;
    }
}

TEST_F(PluginStoppingTest, APluginBeyondTheMemoryCapFailsWithAnError) {
    LuaHost::set_memory_limit(32 << 20);
    const auto allocate = [](const char* code) {
        LuaHost::instance().run([&](lua_State* state) {
            if (luaL_dostring(state, code) != LUA_OK) {
                lua_error(state);
            }
        });
    };
    for (const char* code :
         {"local t = {} for i = 1, math.huge do t[i] = ('x'):rep(100) .. i end", "return ('x'):rep(1 << 29)"}) {
        SCOPED_TRACE(code);
        EXPECT_THAT([&] { allocate(code); },
                    ::testing::ThrowsMessage<Error>(::testing::HasSubstr("memory cap of 32 MiB")));
    }
    // The state is sound afterwards.
    EXPECT_EQ(call("sum"), 20000100000);
    LuaHost::set_memory_limit(LuaHost::kDefaultMemoryLimit);
}

} // namespace
