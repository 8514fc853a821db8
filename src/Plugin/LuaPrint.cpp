#include "Plugin/LuaShared.h"

#include "Util/Log.h"

#include <string>

namespace reprisa::lua {
namespace {

std::string joined_arguments(lua_State* state) {
    std::string line;
    const int count = lua_gettop(state);
    for (int i = 1; i <= count; ++i) {
        std::size_t length = 0;
        const char* text = luaL_tolstring(state, i, &length);
        if (i > 1) {
            line += '\t';
        }
        line.append(text, length);
        lua_pop(state, 1);
    }
    return line;
}

// Plugins run without a console of their own; their output goes to our log.
int log_print(lua_State* state) {
    spdlog::info("{}", joined_arguments(state));
    return 0;
}

int log_write(lua_State* state) {
    std::string text;
    const int count = lua_gettop(state);
    for (int i = 1; i <= count; ++i) {
        std::size_t length = 0;
        const char* piece = luaL_checklstring(state, i, &length);
        text.append(piece, length);
    }
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    spdlog::info("{}", text);
    return 0;
}

} // namespace

void replace_output(lua_State* state) {
    lua_pushcfunction(state, guarded<log_print>);
    lua_setglobal(state, "print");
    lua_getglobal(state, "io");
    lua_pushcfunction(state, guarded<log_write>);
    lua_setfield(state, -2, "write");
    lua_pop(state, 1);
}

} // namespace reprisa::lua
