#include "Plugin/Interface.h"

#include "Util/Log.h"

#include <QDir>
#include <QFile>

#include <lua.hpp>

#include <algorithm>

namespace reprisa {
namespace {

// The base classes in the usual Lua class idiom: Class:extend() makes a
// subclass, calling a class makes an instance and runs its new().
constexpr const char* kInterfaceSource = R"lua(
local PluginMeta = {}
PluginMeta.__index = PluginMeta
PluginMeta.__name = "PluginMeta"

function PluginMeta.__tostring(meta)
    return tostring(meta.name) .. ":" .. tostring(meta.version)
end

setmetatable(PluginMeta, {
    __call = function(class, manifest)
        local meta = setmetatable({}, class)
        for key, value in pairs(manifest or {}) do
            meta[key] = value
        end
        return meta
    end,
})

local PluginInterface = {}
PluginInterface.__index = PluginInterface
PluginInterface.__name = "PluginInterface"

function PluginInterface.__call(class, ...)
    local instance = setmetatable({}, class)
    instance:new(...)
    return instance
end

function PluginInterface:extend()
    local class = {}
    for key, value in pairs(self) do
        if type(key) == "string" and key:sub(1, 2) == "__" then
            class[key] = value
        end
    end
    class.__index = class
    class.super = self
    return setmetatable(class, self)
end

function PluginInterface:is(class)
    local current = getmetatable(self)
    while current do
        if current == class then
            return true
        end
        current = getmetatable(current)
    end
    return false
end

function PluginInterface:new(manifest)
    self.meta = PluginMeta(manifest)
end

-- A map from function name to function; nil registers nothing.
function PluginInterface:register_functions()
    return nil
end

-- Kept for plugins that provide it; the program never calls it.
function PluginInterface:register_record_functions()
    return nil
end

setmetatable(PluginInterface, { __call = PluginInterface.__call })

return PluginInterface, PluginMeta
)lua";

// Runs the code file and finds the class: a field of the table it returns, or
// else a global of that name.
void push_plugin_class(lua_State* state, const QString& file, const std::string& class_name) {
    const QByteArray path = QFile::encodeName(file);
    if (luaL_loadfilex(state, path.constData(), "t") != LUA_OK) {
        lua_error(state); // the message names the file and what is wrong with it
    }
    lua_call(state, 0, 1);
    if (lua_istable(state, -1)) {
        lua_getfield(state, -1, class_name.c_str());
        if (!lua_isnil(state, -1)) {
            return;
        }
        lua_pop(state, 1);
    }
    lua_pop(state, 1);
    lua_getglobal(state, class_name.c_str());
    if (lua_isnil(state, -1)) {
        throw Error("The plugin code '" + file.toStdString() + "' defines no class '" + class_name +
                    "': return a table holding it under that name, or define a global of that name");
    }
}

std::string text_field(const Json& manifest, const char* key, const QString& folder) {
    const Json& value = manifest[key];
    if (!value.is_string()) {
        throw Error("The manifest of the plugin in '" + folder.toStdString() + "' has a \"" + key + "\" of " +
                    value.dump() + "; it must be a text");
    }
    return value.get<std::string>();
}

// The host knows nothing of plugins, so the base classes arrive with the
// first plugin. Like the Lua state itself, used by the reload on the main
// thread only.
void ensure_plugin_interface() {
    static bool installed = false;
    if (!installed) {
        LuaHost::instance().run([](lua_State* state) { install_plugin_interface(state); });
        installed = true;
    }
}

} // namespace

void install_plugin_interface(lua_State* state) {
    if (luaL_loadbufferx(state, kInterfaceSource, std::char_traits<char>::length(kInterfaceSource), "=PluginInterface",
                         "t") != LUA_OK) {
        lua_error(state);
    }
    lua_call(state, 0, 2);
    lua_setglobal(state, "PluginMeta");
    lua_pushvalue(state, -1);
    lua_setglobal(state, "PluginInterface");
    // require("PluginInterface") gives it too, for plugins that prefer locals.
    luaL_getsubtable(state, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    lua_insert(state, -2);
    lua_setfield(state, -2, "PluginInterface");
    lua_pop(state, 1);
}

Plugin::Plugin(QString folder, Json manifest, LuaRef instance)
    : folder_(std::move(folder)), manifest_(std::move(manifest)), instance_(std::move(instance)) {}

std::shared_ptr<const Plugin> Plugin::load(const QString& folder, const Json& manifest) {
    const QString file = QDir(folder).filePath(QString::fromStdString(text_field(manifest, "entry", folder)));
    const std::string class_name = text_field(manifest, "plugin_class", folder);
    ensure_plugin_interface();
    LuaRef instance;
    LuaHost::instance().run([&](lua_State* state) {
        push_plugin_class(state, file, class_name);
        push_json(state, manifest);
        lua_call(state, 1, 1);
        if (!lua_istable(state, -1) && !lua_isuserdata(state, -1)) {
            throw Error("Calling the plugin class '" + class_name + "' from '" + file.toStdString() + "' gave a " +
                        luaL_typename(state, -1) + " instead of an instance");
        }
        instance = LuaRef::pop(state);
    });
    return std::shared_ptr<const Plugin>(new Plugin(folder, manifest, std::move(instance)));
}

Json Plugin::name() const {
    Json name;
    LuaHost::instance().run([&](lua_State* state) {
        instance_.push(state);
        lua_getfield(state, -1, "meta");
        if (lua_isnil(state, -1)) {
            throw Error("The plugin in '" + folder_.toStdString() +
                        "' has no meta: a class that overrides new must call PluginInterface.new(self, manifest)");
        }
        lua_getfield(state, -1, "name");
        if (lua_isnil(state, -1)) {
            throw Error("The plugin in '" + folder_.toStdString() + "' has no name: add \"name\" to its manifest");
        }
        name = to_json(state, -1, Conversion::lenient);
    });
    return name;
}

std::string Plugin::meta_text() const {
    std::string text;
    LuaHost::instance().run([&](lua_State* state) {
        instance_.push(state);
        lua_getfield(state, -1, "meta");
        std::size_t length = 0;
        const char* value = luaL_tolstring(state, -1, &length);
        text.assign(value, length);
    });
    return text;
}

std::vector<std::pair<std::string, LuaRef>> Plugin::register_functions() const {
    std::vector<std::pair<std::string, LuaRef>> functions;
    LuaHost::instance().run([&](lua_State* state) {
        instance_.push(state);
        lua_getfield(state, -1, "register_functions");
        if (lua_isnil(state, -1)) {
            return; // a class that does not derive from PluginInterface and lacks it
        }
        lua_pushvalue(state, -2);
        lua_call(state, 1, 1);
        if (lua_isnil(state, -1)) {
            return;
        }
        if (!lua_istable(state, -1)) {
            throw Error("register_functions of the plugin in '" + folder_.toStdString() + "' gave a " +
                        luaL_typename(state, -1) + "; it must give a map from function names to functions");
        }
        const int table = lua_gettop(state);
        lua_pushnil(state);
        while (lua_next(state, table) != 0) {
            if (lua_type(state, -2) != LUA_TSTRING) {
                throw Error("register_functions of the plugin in '" + folder_.toStdString() + "' gave a key of type " +
                            luaL_typename(state, -2) + "; it must give a map from function names to functions");
            }
            std::string name = lua_tostring(state, -2);
            if (lua_isboolean(state, -1) && !lua_toboolean(state, -1)) {
                lua_pop(state, 1);
                functions.emplace_back(std::move(name), LuaRef()); // registered, but empty
            } else {
                functions.emplace_back(std::move(name), LuaRef::pop(state));
            }
        }
    });
    std::sort(functions.begin(), functions.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return functions;
}

} // namespace reprisa
