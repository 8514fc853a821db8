#include "Plugin/LuaBinding.h"

#include "Plugin/LuaShared.h"
#include "Util/Log.h"

#include <lua.hpp>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <string>

namespace reprisa {

using lua::stop_pending;

namespace {

// The stop flag the hook watches (none: plugins run to their end), set on the
// thread that runs Lua and read by the threads that raise a stop too; and
// whether the hook has ended the call now unwinding (the Lua thread's own).
std::atomic<const std::atomic<bool>*> watched_stop{nullptr};
thread_local bool stop_raised = false;

// The host's main Lua thread. Any hook makes the VM check every instruction,
// so this thread runs without one until a stop is raised: the raising thread
// arms the hook from outside, and the hook removes itself when it finds no
// stop. lua_sethook only stores the hook and marks the running frames for
// tracing, which is why Lua's own interpreter may call it from a signal handler.
std::atomic<lua_State*> host_state{nullptr};

// A step of this counter stands between each change of the main thread's hook
// and the next look at the flag, on both sides: a hook removed on the Lua thread
// and one armed by the stopping thread are then ordered, and whichever comes
// second sees the other's change, so no stop is lost between them.
std::atomic<unsigned> hook_order{0};

// Coroutines cannot be armed from outside (nothing tells which one runs), so
// each keeps a hook that looks at the flag every few thousand instructions;
// only plugins that use coroutines pay for it.
constexpr int kCoroutineCheckInstructions = 4096;

// What the plugins' state holds, and how much it may: a plugin that allocates
// without end fails with an error instead of taking the machine's memory. The
// state is used by one thread at a time, and so is this.
struct Allocation {
    std::size_t used = 0;
    std::size_t limit = LuaHost::kDefaultMemoryLimit;
    bool refused = false; // since the last LuaHost::run began
};
Allocation allocation;

void* capped_allocate(void* data, void* block, std::size_t old_size, std::size_t new_size) {
    auto* counts = static_cast<Allocation*>(data);
    // Without a block, old_size names the kind of object, not a size.
    const std::size_t had = block != nullptr ? old_size : 0;
    if (new_size == 0) {
        std::free(block);
        counts->used -= had;
        return nullptr;
    }
    if (new_size > had && counts->used - had + new_size > counts->limit) {
        counts->refused = true;
        return nullptr;
    }
    void* moved = std::realloc(block, new_size);
    if (moved != nullptr) {
        counts->used = counts->used - had + new_size;
    }
    return moved;
}

void stop_hook(lua_State* state, lua_Debug*);

void arm(lua_State* state) {
    lua_sethook(state, stop_hook, LUA_MASKCOUNT, 1);
}

void raise_stop(lua_State* state) {
    stop_raised = true;
    luaL_error(state, "stopped");
}

// Removes the main thread's hook; true (and armed again) when a stop is pending.
bool disarm_unless_stopping(lua_State* state) {
    lua_sethook(state, nullptr, 0, 0);
    hook_order.fetch_add(1);
    if (stop_pending()) {
        arm(state);
        return true;
    }
    return false;
}

void stop_hook(lua_State* state, lua_Debug*) {
    // Seen armed: the flag raised before the arm is seen too.
    hook_order.fetch_add(1);
    if (stop_pending()) {
        raise_stop(state);
    }
    if (state == host_state.load(std::memory_order_relaxed) && disarm_unless_stopping(state)) {
        raise_stop(state);
    }
}

// coroutine.create and coroutine.wrap: a new thread takes the hook of the
// thread that creates it. On the main thread that hook then removes itself.
int create_with_stop_hook(lua_State* state) {
    // Checked here, so that the message names the function the plugin called.
    luaL_checktype(state, 1, LUA_TFUNCTION);
    lua_sethook(state, stop_hook, LUA_MASKCOUNT, kCoroutineCheckInstructions);
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, lua_gettop(state) - 1, LUA_MULTRET);
    return lua_gettop(state);
}

void watch_coroutines(lua_State* state) {
    lua_getglobal(state, "coroutine");
    for (const char* name : {"create", "wrap"}) {
        lua_getfield(state, -1, name);
        lua_pushcclosure(state, create_with_stop_hook, 1);
        lua_setfield(state, -2, name);
    }
    lua_pop(state, 1);
}

// Adds the Lua traceback to an error, as the stand-alone interpreter does.
int message_handler(lua_State* state) {
    const char* message = lua_tostring(state, 1);
    if (message == nullptr) {
        if (luaL_callmeta(state, 1, "__tostring") && lua_type(state, -1) == LUA_TSTRING) {
            message = lua_tostring(state, -1);
        } else {
            message = lua_pushfstring(state, "(error object is a %s value)", luaL_typename(state, 1));
        }
    }
    luaL_traceback(state, state, message, 1);
    return 1;
}

int panic(lua_State* state) {
    const char* message = lua_tostring(state, -1);
    spdlog::critical("Unprotected error in the plugin Lua state: {}", message ? message : "(no message)");
    return 0; // Lua aborts
}

// Runs the body given to LuaHost::run inside the pcall; keeps our own
// failures apart from Lua's so that they reach the caller unchanged.
struct RunContext {
    void (*body)(void*, lua_State*);
    void* body_argument;
    std::exception_ptr failure;
};

int run_body(lua_State* state) {
    auto* context = static_cast<RunContext*>(lua_touserdata(state, 1));
    lua_settop(state, 0);
    try {
        context->body(context->body_argument, state);
    } catch (const std::exception&) {
        context->failure = std::current_exception();
    }
    return 0;
}

} // namespace

bool lua::stop_pending() {
    const std::atomic<bool>* flag = watched_stop.load(std::memory_order_acquire);
    return flag != nullptr && flag->load(std::memory_order_acquire);
}

void LuaRef::push(lua_State* state) const {
    if (slot_) {
        lua_rawgeti(state, LUA_REGISTRYINDEX, *slot_);
    } else {
        lua_pushnil(state);
    }
}

LuaRef LuaRef::pop(lua_State* state) {
    LuaRef ref;
    if (lua_isnil(state, -1)) {
        lua_pop(state, 1);
        return ref;
    }
    const int slot = luaL_ref(state, LUA_REGISTRYINDEX);
    ref.slot_ = std::shared_ptr<const int>(new int(slot), [state](const int* pinned) {
        luaL_unref(state, LUA_REGISTRYINDEX, *pinned);
        delete pinned;
    });
    return ref;
}

LuaHost& LuaHost::instance() {
    // Never closed: plugin instances live until the program ends, and closing
    // at exit would run plugin finalisers after the log is gone.
    static LuaHost* host = new LuaHost();
    return *host;
}

LuaHost::LuaHost() : state_(lua_newstate(capped_allocate, &allocation)) {
    if (state_ == nullptr) {
        throw Error("Cannot create the Lua state for plugins: out of memory");
    }
    lua_atpanic(state_, panic);
    run([](lua_State* state) {
        luaL_openlibs(state);
        watch_coroutines(state);
        lua::replace_output(state);
        lua::replace_shell_commands(state);
        lua::define_metatables(state);
        lua::install_host_api(state);
    });
    host_state.store(state_);
}

void LuaHost::watch_stop_flag(const std::atomic<bool>* flag) {
    watched_stop.store(flag);
}

void LuaHost::arm_stop_hook() {
    lua_State* const state = host_state.load(std::memory_order_acquire);
    if (state == nullptr || !stop_pending()) {
        return;
    }
    hook_order.fetch_add(1);
    arm(state);
    // A command the plugin runs is not Lua code, and would hold the hook off.
    lua::end_shell_commands();
}

void LuaHost::set_memory_limit(std::size_t bytes) {
    allocation.limit = bytes;
}

void LuaHost::run_raw(void (*body)(void*, lua_State*), void* data) {
    RunContext context{body, data, nullptr};
    const int base = lua_gettop(state_);
    lua_pushcfunction(state_, message_handler);
    lua_pushcfunction(state_, run_body);
    lua_pushlightuserdata(state_, &context);
    stop_raised = false;
    allocation.refused = false;
    // A stop raised before the call ends it at its first instruction; a hook
    // left from an earlier stop would only slow this call down.
    if (stop_pending()) {
        arm(state_);
    } else if (lua_gethook(state_) == stop_hook) {
        disarm_unless_stopping(state_);
    }
    const int status = lua_pcall(state_, 1, 0, base + 1);
    if (status != LUA_OK && stop_raised) {
        lua_settop(state_, base);
        stop_raised = false;
        throw LuaStopped();
    }
    if (status != LUA_OK && allocation.refused) {
        // Lua's own message says only "not enough memory".
        const char* message = lua_tostring(state_, -1);
        std::string text =
            "The plugins' Lua state reached its memory cap of " + std::to_string(allocation.limit >> 20) + " MiB";
        if (message != nullptr) {
            text += std::string(": ") + message;
        }
        lua_settop(state_, base);
        lua_gc(state_, LUA_GCCOLLECT);
        throw Error(text);
    }
    if (status != LUA_OK) {
        const char* message = lua_tostring(state_, -1);
        std::string text = message != nullptr ? message : "(error object is not a text)";
        lua_settop(state_, base);
        throw Error(text);
    }
    lua_settop(state_, base);
    if (context.failure) {
        std::rethrow_exception(context.failure);
    }
}

void LuaHost::add_package_path(const QString& folder) {
    if (!path_folders_.insert(folder).second) {
        return;
    }
    const std::string places = (";" + folder + "/?.lua;" + folder + "/?/init.lua").toStdString();
    run([&](lua_State* state) {
        lua_getglobal(state, "package");
        lua_getfield(state, -1, "path");
        std::string path = lua_tostring(state, -1) ? lua_tostring(state, -1) : "";
        path += places;
        lua_pushlstring(state, path.data(), path.size());
        lua_setfield(state, -3, "path");
    });
    added_path_ += places;
}

} // namespace reprisa
