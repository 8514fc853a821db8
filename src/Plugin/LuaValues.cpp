#include "Plugin/LuaBinding.h"

#include "Plugin/LuaShared.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace reprisa {
namespace {

constexpr int kMaxDepth = 100;

Json to_json_at(lua_State* state, int index, Conversion conversion, int depth);

std::string key_text(lua_State* state, int index, Conversion conversion) {
    switch (lua_type(state, index)) {
    case LUA_TSTRING: {
        std::size_t length = 0;
        const char* text = lua_tolstring(state, index, &length);
        return std::string(text, length);
    }
    case LUA_TNUMBER:
        break;
    default:
        if (conversion == Conversion::strict) {
            luaL_error(state, "A map key must be a text or a number, not a %s", luaL_typename(state, index));
        }
    }
    std::size_t length = 0;
    const char* text = luaL_tolstring(state, index, &length); // works on a copy, so lua_next stays sound
    std::string key(text, length);
    lua_pop(state, 1);
    return key;
}

Json table_to_json(lua_State* state, int index, Conversion conversion, int depth) {
    luaL_checkstack(state, 4, "converting a table");
    std::size_t count = 0;
    lua_Integer largest = 0;
    bool sequence = true;
    lua_pushnil(state);
    while (lua_next(state, index) != 0) {
        ++count;
        if (lua_isinteger(state, -2) && lua_tointeger(state, -2) >= 1) {
            largest = std::max(largest, lua_tointeger(state, -2));
        } else {
            sequence = false;
        }
        lua_pop(state, 1);
    }
    if (sequence && static_cast<std::size_t>(largest) == count) {
        Json list = Json::array();
        for (lua_Integer i = 1; i <= largest; ++i) {
            lua_rawgeti(state, index, i);
            list.push_back(to_json_at(state, -1, conversion, depth + 1));
            lua_pop(state, 1);
        }
        return list;
    }
    // A Lua table has no order; sorted keys keep what is written the same on every run.
    std::vector<std::pair<std::string, Json>> entries;
    entries.reserve(count);
    lua_pushnil(state);
    while (lua_next(state, index) != 0) {
        std::string key = key_text(state, -2, conversion);
        entries.emplace_back(std::move(key), to_json_at(state, -1, conversion, depth + 1));
        lua_pop(state, 1);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Json map = Json::object();
    for (auto& [key, value] : entries) {
        map[key] = std::move(value);
    }
    return map;
}

Json to_json_at(lua_State* state, int index, Conversion conversion, int depth) {
    index = lua_absindex(state, index);
    if (depth > kMaxDepth) {
        luaL_error(state,
                   "A table nested more than %d levels deep (does it contain itself?) cannot become a script value",
                   kMaxDepth);
    }
    switch (lua_type(state, index)) {
    case LUA_TNONE:
    case LUA_TNIL:
        return nullptr;
    case LUA_TBOOLEAN:
        return static_cast<bool>(lua_toboolean(state, index));
    case LUA_TNUMBER:
        if (lua_isinteger(state, index)) {
            return static_cast<std::int64_t>(lua_tointeger(state, index));
        }
        return static_cast<double>(lua_tonumber(state, index));
    case LUA_TSTRING: {
        std::size_t length = 0;
        const char* text = lua_tolstring(state, index, &length);
        return std::string(text, length);
    }
    case LUA_TTABLE:
        return table_to_json(state, index, conversion, depth);
    case LUA_TUSERDATA:
        if (const Json* content = lua::content_value(state, index)) {
            return *content;
        }
        break;
    default:
        break;
    }
    if (conversion == Conversion::strict) {
        luaL_error(state, "A %s value cannot be stored in a script's content", luaL_typename(state, index));
    }
    return true; // a function, a node or another object: true, as Lua sees it
}

} // namespace

void push_json(lua_State* state, const Json& value) {
    luaL_checkstack(state, 3, "converting a script value");
    switch (value.type()) {
    case Json::value_t::boolean:
        lua_pushboolean(state, value.get<bool>());
        break;
    case Json::value_t::number_integer:
        lua_pushinteger(state, static_cast<lua_Integer>(value.get<std::int64_t>()));
        break;
    case Json::value_t::number_unsigned: {
        const auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<lua_Integer>::max())) {
            lua_pushinteger(state, static_cast<lua_Integer>(number));
        } else {
            lua_pushnumber(state, static_cast<lua_Number>(number));
        }
        break;
    }
    case Json::value_t::number_float:
        lua_pushnumber(state, value.get<double>());
        break;
    case Json::value_t::string: {
        const auto& text = value.get_ref<const std::string&>();
        lua_pushlstring(state, text.data(), text.size());
        break;
    }
    case Json::value_t::array: {
        lua_createtable(state, static_cast<int>(value.size()), 0);
        lua_Integer position = 1;
        for (const Json& element : value) {
            push_json(state, element);
            lua_rawseti(state, -2, position++);
        }
        break;
    }
    case Json::value_t::object:
        lua_createtable(state, 0, static_cast<int>(value.size()));
        for (const auto& [key, element] : value.items()) {
            if (element.is_null()) {
                continue; // a Lua table cannot hold nil
            }
            lua_pushlstring(state, key.data(), key.size());
            push_json(state, element);
            lua_rawset(state, -3);
        }
        break;
    default:
        lua_pushnil(state);
        break;
    }
}

Json to_json(lua_State* state, int index, Conversion conversion) {
    return to_json_at(state, index, conversion, 0);
}

} // namespace reprisa
