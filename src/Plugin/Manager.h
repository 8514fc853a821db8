#pragma once

#include "Plugin/Interface.h"
#include "Plugin/LuaBinding.h"
#include "Util/Json.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace reprisa {

struct JsonObject;

// Registered plugin functions by name, listed in the order in which each name
// was first registered. A function may be empty (registered as false).
class FunctionMap {
public:
    // Adds a name, or gives an existing name the new function in its old place.
    void set(const std::string& name, LuaRef function);
    const LuaRef* find(const std::string& name) const;
    const std::vector<std::string>& names() const { return names_; }
    std::size_t size() const { return names_.size(); }
    bool empty() const { return names_.empty(); }

private:
    std::unordered_map<std::string, LuaRef> functions_;
    std::vector<std::string> names_;
};

// The process-wide plugin registry. reload() runs before any walk of a runner
// begins (the window's on its main thread, the player's at the start of its
// runner thread); call() and call_group() run on the one runner thread that
// plays and only read the registry, so it has no lock.
class PluginManager {
public:
    static const FunctionMap& functions();
    static const std::vector<std::shared_ptr<const Plugin>>& plugins();

    // The parsed "manifest.json5" of a folder, or none when the folder has none.
    static std::optional<Json> load_manifest(const QString& folder);
    // A stop of the flag LuaHost watches ends them with LuaStopped.
    static void discover_plugin();
    // Discovers in each of these plugins folders, in order, in place of the
    // program's; a plugin of a name found before is left out.
    static void discover_plugin(const QStringList& roots);
    static void register_plugin();
    // Discovers and registers; a stop ends the loading, which is logged, with
    // the plugins loaded so far.
    static void reload();
    // reload() from these plugins folders (reprisa-check's view of them).
    static void reload(const QStringList& roots);
    // Whether a plugin registers a function of this name (not as false).
    static bool registers(std::string_view function_name);

    // The function's result, or none when it is not registered or failed (both
    // logged). An attach function is given its sequence as a second argument.
    static std::optional<Json> call(const std::string& function_name, JsonObject* node, JsonObject* sequence = nullptr);
    // call() for a name as a script writes it: a name that is not a text names
    // no function, and gives the same logged error as an unregistered one.
    static std::optional<Json> call_named(const Json& function_name, JsonObject* node, JsonObject* sequence = nullptr);
    // Calls each name of a list in order; a value that is not a list throws.
    static void call_group(const Json& names, JsonObject* node, JsonObject* sequence = nullptr);
};

} // namespace reprisa
