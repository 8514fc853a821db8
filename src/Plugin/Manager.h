#pragma once

#include "Util/Json.h"

#include <QString>

#include <optional>
#include <string>

namespace reprisa {

struct JsonObject;

// The process-wide plugin registry. reload() runs on the main thread before any
// runner starts; call() and call_group() run on the one runner thread that plays.
class PluginManager {
public:
    static std::optional<Json> load_manifest(const QString& folder);
    static void discover_plugin();
    static void register_plugin();
    static void reload();

    // The function's result, or none when it is not registered or failed (both logged).
    static std::optional<Json> call(const std::string& function_name, JsonObject* node);
    // Calls each name of a list in order; anything but a list of names throws.
    static void call_group(const Json& names, JsonObject* node);
};

// How a runner reads a judge's result: none, false, 0, "" and empty lists or maps are false.
bool counts_as_true(const std::optional<Json>& result);

} // namespace reprisa
