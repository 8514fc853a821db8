#include "Plugin/Manager.h"

#include "Plugin/PluginHost.h"
#include "Util/Json5.h"
#include "Util/Log.h"
#include "Util/Notation.h"
#include "script/Parser.h"
#include "Util/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>
#include <type_traits>

namespace reprisa {
namespace {

// The first line of the failure being handled (a Lua error carries its
// traceback after it); call only inside a catch block.
std::string failure_text() {
    std::string text;
    try {
        throw;
    } catch (const std::exception& error) {
        text = error.what();
    } catch (...) {
        text = "unknown failure";
    }
    return text.substr(0, text.find('\n'));
}

// Lives for the whole process and is never destroyed, like the Lua state
// that its references point into.
struct Registry {
    FunctionMap functions;
    std::vector<std::shared_ptr<const Plugin>> plugins;
};

Registry& registry() {
    static Registry* instance = new Registry();
    return *instance;
}

bool given(const Json& manifest, const char* key) {
    auto found = manifest.find(key);
    return found != manifest.end() && !found->is_null();
}

// Paths are bytes in the file names' encoding on Linux, UTF-16 on Windows.
constexpr bool kWidePaths = std::is_same_v<std::filesystem::path::value_type, wchar_t>;

QString from_path(const std::filesystem::path& path) {
    if constexpr (kWidePaths) {
        return QString::fromStdWString(path.wstring());
    } else {
        return QFile::decodeName(QByteArray::fromStdString(path.string()));
    }
}

std::filesystem::path to_path(const QString& name) {
    if constexpr (kWidePaths) {
        return std::filesystem::path(name.toStdWString());
    } else {
        return std::filesystem::path(QFile::encodeName(name).toStdString());
    }
}

// The sub-folders of the plugins folder in the order the file system lists
// them; a link to a folder counts as a folder.
std::vector<QString> plugin_folders(const QString& root) {
    const std::filesystem::path path = to_path(root);
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        std::filesystem::create_directory(path, error);
        if (error) {
            throw Error("Cannot create the plugins folder '" + root.toStdString() + "': " + error.message());
        }
    }
    std::vector<QString> folders;
    std::filesystem::directory_iterator entries(path, error);
    if (error) {
        throw Error("Cannot list the plugins folder '" + root.toStdString() + "': " + error.message());
    }
    for (const auto& entry : entries) {
        std::error_code status_error;
        if (entry.is_directory(status_error)) {
            folders.push_back(from_path(entry.path()));
        }
    }
    return folders;
}

// catch_all for the loading steps, but a stop passes it: a stopped load is no
// failure, and nothing after it loads.
template <class Body> void unless_stopped(std::string_view operation, Body&& body) {
    bool stopped = false;
    catch_all(operation, [&] {
        try {
            body();
        } catch (const LuaStopped&) {
            stopped = true;
        }
    });
    if (stopped) {
        throw LuaStopped();
    }
}

} // namespace

void FunctionMap::set(const std::string& name, LuaRef function) {
    auto [place, added] = functions_.insert_or_assign(name, std::move(function));
    if (added) {
        names_.push_back(name);
    }
}

const LuaRef* FunctionMap::find(const std::string& name) const {
    auto found = functions_.find(name);
    return found == functions_.end() ? nullptr : &found->second;
}

const FunctionMap& PluginManager::functions() {
    return registry().functions;
}

const std::vector<std::shared_ptr<const Plugin>>& PluginManager::plugins() {
    return registry().plugins;
}

std::optional<Json> PluginManager::load_manifest(const QString& folder) {
    const QString path = QDir(folder).filePath("manifest.json5");
    if (!QFileInfo::exists(path)) {
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Error("Cannot read the plugin manifest '" + path.toStdString() +
                    "': " + file.errorString().toStdString());
    }
    const QByteArray text = file.readAll();
    try {
        return json5::parse(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    } catch (const std::exception& error) {
        // Rethrown with the file's name, which the reader does not know.
        throw Error("The plugin manifest '" + path.toStdString() + "' is not valid JSON5: " + error.what());
    }
}

void PluginManager::discover_plugin() {
    discover_plugin({to_abs_path({"plugins"})});
}

void PluginManager::discover_plugin(const QStringList& roots) {
    unless_stopped("Plugin discovery", [&] {
        Registry& loaded = registry();
        std::vector<QString> folders;
        QStringList names_seen;
        for (const QString& root : roots) {
            for (const QString& folder : plugin_folders(root)) {
                const QString name = QFileInfo(folder).fileName();
                if (!names_seen.contains(name)) {
                    names_seen << name;
                    folders.push_back(folder);
                }
            }
        }
        for (const QString& folder : folders) {
            const std::optional<Json> manifest = load_manifest(folder);
            if (!manifest || (manifest->is_object() && manifest->empty())) {
                continue;
            }
            if (!manifest->is_object()) {
                throw Error("The plugin manifest in '" + folder.toStdString() + "' is not a map but " +
                            to_notation(*manifest));
            }
            LuaHost::instance().add_package_path(folder);
            if (given(*manifest, "entry") && given(*manifest, "plugin_class")) {
                loaded.plugins.push_back(Plugin::load(folder, *manifest));
            }
        }
        Json names = Json::array();
        for (const auto& plugin : loaded.plugins) {
            names.push_back(plugin->name());
        }
        spdlog::info("Discovered Plugin {}", to_notation(names));
    });
}

void PluginManager::register_plugin() {
    unless_stopped("Plugin registration", [] {
        Registry& loaded = registry();
        for (const auto& plugin : loaded.plugins) {
            for (auto& [name, function] : plugin->register_functions()) {
                loaded.functions.set(name, std::move(function));
            }
        }
        Json names = Json::array();
        for (const std::string& name : loaded.functions.names()) {
            names.push_back(name);
        }
        spdlog::info("Registered functions: {}", to_notation(names));
    });
}

void PluginManager::reload() {
    reload({to_abs_path({"plugins"})});
}

void PluginManager::reload(const QStringList& roots) {
    Registry& loaded = registry();
    loaded.functions = FunctionMap();
    loaded.plugins.clear();
    try {
        discover_plugin(roots);
        register_plugin();
    } catch (const LuaStopped&) {
        spdlog::info("Plugin loading stopped");
    }
}

bool PluginManager::registers(std::string_view function_name) {
    const LuaRef* function = registry().functions.find(std::string(function_name));
    return function != nullptr && *function;
}

std::optional<Json> PluginManager::call(const std::string& function_name, JsonObject* node, JsonObject* sequence) {
    const LuaRef* function = registry().functions.find(function_name);
    if (function == nullptr || !*function) {
        spdlog::error("Cannot find function {} in registered plugins", function_name);
        return std::nullopt;
    }
    try {
        return call_with_node(*function, node, sequence);
    } catch (const LuaStopped&) {
        spdlog::info("Plugin function '{}' stopped", function_name);
        return std::nullopt;
    } catch (...) {
        log_current_exception("Plugin function '" + function_name + "'");
        tell_plugin_trouble("Plugin function '" + function_name + "' failed: " + failure_text());
        return std::nullopt;
    }
}

std::optional<Json> PluginManager::call_named(const Json& function_name, JsonObject* node, JsonObject* sequence) {
    if (!function_name.is_string()) {
        spdlog::error("Cannot find function {} in registered plugins", plain_text(function_name));
        return std::nullopt;
    }
    return call(function_name.get_ref<const std::string&>(), node, sequence);
}

// A text is refused rather than called character by character.
void PluginManager::call_group(const Json& names, JsonObject* node, JsonObject* sequence) {
    if (!names.is_array()) {
        throw Error("A plugin group must be a list of function names, not " + to_notation(names));
    }
    for (const Json& name : names) {
        call_named(name, node, sequence);
    }
}

} // namespace reprisa
