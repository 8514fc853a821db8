#pragma once

#include "Util/Json.h"

#include <QString>

#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <stdexcept>
#include <set>
#include <string>
#include <type_traits>

struct lua_State;

namespace reprisa {

struct JsonObject;

// A Lua call that the stop flag ended (not a failure of the plugin).
class LuaStopped : public std::runtime_error {
public:
    LuaStopped() : std::runtime_error("stopped") {}
};

// A Lua value pinned in the registry of the plugin state; copies share the pin,
// and the last copy releases it. An empty ref stands for no value.
class LuaRef {
public:
    LuaRef() = default;
    explicit operator bool() const { return static_cast<bool>(slot_); }
    // Pushes the value (nil when empty).
    void push(lua_State* state) const;
    // Pins the value on top of the stack and pops it.
    static LuaRef pop(lua_State* state);

private:
    std::shared_ptr<const int> slot_;
};

// How a Lua value becomes a script value where a Lua value has no script
// counterpart (a function, a node): strict refuses it, lenient counts it as true.
enum class Conversion { strict, lenient };

// The one Lua state of the process. Lua has no thread affinity, so the state is
// created and filled on the main thread by the plugin reload and later used by
// the runner thread; the two never overlap (reload runs before any runner starts
// and one runner plays at a time), so no lock guards it.
class LuaHost {
public:
    static LuaHost& instance();

    // Runs `body(lua_State*)` in protected mode with a message handler. A Lua
    // error becomes reprisa::Error carrying the Lua traceback; a C++ failure
    // inside the body passes through unchanged.
    template <class Body> void run(Body&& body) {
        using Plain = std::remove_reference_t<Body>;
        run_raw([](void* data, lua_State* state) { (*static_cast<Plain*>(data))(state); },
                const_cast<void*>(static_cast<const void*>(&body)));
    }

    // Appends "<folder>/?.lua;<folder>/?/init.lua" to package.path, once per folder.
    void add_package_path(const QString& folder);
    const std::string& package_path_added() const { return added_path_; }

    lua_State* state() const { return state_; }

    // While `flag` is true, Lua code raises an error, so a plugin that never
    // returns ends; LuaHost::run then throws LuaStopped. A call begun with the
    // flag raised ends at its first instruction; one that is running when it
    // is raised ends once arm_stop_hook() is called. Null stops watching.
    // Callable from any thread.
    static void watch_stop_flag(const std::atomic<bool>* flag);
    // Call after raising the watched flag, from any thread: Lua code running
    // now sees the stop at its next instruction. Does nothing while no raised
    // flag is watched, so a wake-up that is not a stop costs nothing.
    // Also ends the shell commands that plugins started and that still run.
    static void arm_stop_hook();

    // The most the plugins' state may hold; an allocation beyond it fails, and
    // a run that fails so throws reprisa::Error naming the cap.
    static constexpr std::size_t kDefaultMemoryLimit = std::size_t{1} << 30;
    static void set_memory_limit(std::size_t bytes);

private:
    LuaHost();
    void run_raw(void (*body)(void*, lua_State*), void* data);

    lua_State* state_;
    std::set<QString> path_folders_;
    std::string added_path_;
};

// Value conversions; call them only inside LuaHost::run (they may raise Lua errors).
void push_json(lua_State* state, const Json& value);
Json to_json(lua_State* state, int index, Conversion conversion);

// Pushes the node as a userdata whose fields are `content` (read and written in
// place), `next_object`, `next_object_if_false` and `events`. The same node
// gives the same userdata while the plugin keeps it. Touching it after its
// chain is gone raises a Lua error.
void push_node(lua_State* state, JsonObject* node);

// Calls the Lua function `function` with the node (and the sequence whose
// attach calls it, when there is one) and gives its first result.
Json call_with_node(const LuaRef& function, JsonObject* node, JsonObject* sequence = nullptr);

} // namespace reprisa
