# Lua 5.4 built as C++ on Windows (vcpkg: lua[cpp], which installs lua-c++.lib
# and lua.h; or any C++ build given by REPRISA_LUA_INCLUDE_DIR and
# REPRISA_LUA_LIBRARY). Built as C++, Lua raises errors as exceptions, so a
# failing plugin unwinds our destructors; a C build would longjmp past them.
find_path(REPRISA_LUA_INCLUDE_DIR lua.h PATH_SUFFIXES lua5.4 lua54 lua REQUIRED)
find_library(REPRISA_LUA_LIBRARY NAMES lua-c++ lua5.4-c++ lua54-c++ REQUIRED)

# The C++ build has C++ names, so its headers are included without the
# extern "C" that the lua.hpp of a C build adds.
set(lua_wrapper ${CMAKE_BINARY_DIR}/lua-c++)
file(WRITE ${lua_wrapper}/lua.hpp.in "// Lua built as C++: no extern \"C\".\n#include \"lua.h\"\n#include \"lualib.h\"\n#include \"lauxlib.h\"\n")
configure_file(${lua_wrapper}/lua.hpp.in ${lua_wrapper}/lua.hpp COPYONLY)

add_library(reprisa_lua INTERFACE)
target_include_directories(reprisa_lua SYSTEM INTERFACE ${lua_wrapper} ${REPRISA_LUA_INCLUDE_DIR})
target_link_libraries(reprisa_lua INTERFACE ${REPRISA_LUA_LIBRARY})
set(REPRISA_LUA reprisa_lua)
