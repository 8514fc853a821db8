#include "Plugin/LuaShared.h"

namespace reprisa::lua {

// Windows keeps Lua's own os.execute and io.popen for now: a stop does not end
// their command there, a second stop ends the program.
void replace_shell_commands(lua_State* /*state*/) {}

void end_shell_commands() {}

} // namespace reprisa::lua
