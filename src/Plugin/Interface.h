#pragma once

#include "Plugin/LuaBinding.h"
#include "Util/Json.h"

#include <QString>

#include <memory>
#include <string>
#include <utility>
#include <vector>

struct lua_State;

namespace reprisa {

// Defines the Lua globals `PluginInterface` (the base class of plugin classes,
// with `extend`, `new`, `register_functions`, `register_record_functions`) and
// `PluginMeta` (the manifest's keys, shown as name:version).
void install_plugin_interface(lua_State* state);

// One loaded plugin: the instance of its class in the plugin Lua state. Made by
// the reload on the main thread and read-only afterwards.
class Plugin {
public:
    // Loads the code file named by "entry" from the folder, finds the class
    // named by "plugin_class" and instantiates it with the whole manifest.
    static std::shared_ptr<const Plugin> load(const QString& folder, const Json& manifest);

    const QString& folder() const { return folder_; }
    const Json& manifest() const { return manifest_; }
    const LuaRef& instance() const { return instance_; }

    // `meta.name` of the instance; throws when the instance has no meta or the
    // meta no name.
    Json name() const;
    // The meta's text form, name:version.
    std::string meta_text() const;

    // The instance's register_functions, by name in alphabetical order (a Lua
    // table has no order of its own). A name registered as false has an empty
    // function. Throws when the result is neither nil nor a map from names.
    std::vector<std::pair<std::string, LuaRef>> register_functions() const;

private:
    Plugin(QString folder, Json manifest, LuaRef instance);

    QString folder_;
    Json manifest_;
    LuaRef instance_;
};

} // namespace reprisa
