#pragma once

// What the files of the Lua binding share; nothing outside Plugin/ includes it.

#include "Util/Json.h"

#include <lua.hpp>

#include <exception>
#include <string>

namespace reprisa::lua {

// Lua in its C++ build raises errors as C++ exceptions of its own type, and a
// pcall swallows any other exception without its message. So every C function
// that Lua calls turns our failures into Lua errors here, while Lua's own
// errors (not std::exception) pass through untouched.
template <int (*Function)(lua_State*)> int guarded(lua_State* state) {
    std::string message;
    try {
        return Function(state);
    } catch (const std::exception& error) {
        message = error.what();
    }
    return luaL_error(state, "%s", message.c_str());
}

// The metatables of script nodes and their content; run once on a new state.
void define_metatables(lua_State* state);
// The content value that the Lua value at `index` stands for when it is a
// content proxy (raises a Lua error when its node is gone); null otherwise.
const Json* content_value(lua_State* state, int index);

// The global table `reprisa`: the desktop, the screen and the runner's wait (PluginHost).
void install_host_api(lua_State* state);
// Adds capture, find_image, find_text and read_text to the table on top of the stack.
void install_screen_api(lua_State* state);

// Sends print and io.write to the log.
void replace_output(lua_State* state);

// Whether the flag that LuaHost watches is raised; from any thread.
bool stop_pending();

// os.execute and io.popen with a child that a stop ends: each command runs
// under a guard process that is the subreaper of all it starts, and that
// kills them all on a stop and when the program ends however it ends. Their
// results are Lua's own.
void replace_shell_commands(lua_State* state);
// Kills every command that those functions started and that still runs; from
// any thread.
void end_shell_commands();

} // namespace reprisa::lua
