#include "Plugin/Manager.h"

#include "Util/Log.h"
#include "Util/Parser.h"

namespace reprisa {

// Placeholder until the Lua plugin host lands: an empty registry.
std::optional<Json> PluginManager::load_manifest(const QString&) { return std::nullopt; }
void PluginManager::discover_plugin() { spdlog::info("Discovered Plugin []"); }
void PluginManager::register_plugin() { spdlog::info("Registered functions: []"); }
void PluginManager::reload() {
    discover_plugin();
    register_plugin();
}

std::optional<Json> PluginManager::call(const std::string& function_name, JsonObject*) {
    spdlog::error("Cannot find function {} in registered plugins", function_name);
    return std::nullopt;
}

void PluginManager::call_group(const Json& names, JsonObject* node) {
    if (!names.is_array()) {
        throw Error("A plugin group must be a list of function names, not " + names.dump());
    }
    for (const Json& name : names) {
        if (!name.is_string()) {
            throw Error("A plugin function name must be a text, not " + name.dump());
        }
        call(name.get<std::string>(), node);
    }
}

bool counts_as_true(const std::optional<Json>& result) {
    if (!result) {
        return false;
    }
    const Json& value = *result;
    switch (value.type()) {
    case Json::value_t::null:
        return false;
    case Json::value_t::boolean:
        return value.get<bool>();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return value.get<double>() != 0.0;
    case Json::value_t::string:
        return !value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
        return !value.empty();
    default:
        return true;
    }
}

} // namespace reprisa
