#include "Recorder/RecordScript.h"

#include "Util/AtomicFile.h"
#include "Util/Json5.h"
#include "Util/Log.h"
#include "Util/Notation.h"
#include "Util/Utf8.h"
#include "script/EventFields.h"
#include "script/FractionText.h"
#include "script/ObjectType.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cmath>

namespace reprisa::recorder {

Json with_valid_text(const Json& value) {
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        return utf8::first_invalid(text) == std::string::npos ? value : Json(utf8::make_valid(text));
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json& item : value) {
            out.push_back(with_valid_text(item));
        }
        return out;
    }
    if (value.is_object()) {
        Json out = Json::object();
        for (const auto& [key, item] : value.items()) {
            out[utf8::make_valid(key)] = with_valid_text(item);
        }
        return out;
    }
    return value;
}

std::string fraction_text(double fraction) {
    // Playback truncates fraction × side to a pixel, so a fraction rounded
    // down could land one pixel short: take the next millionth up instead.
    // The slack absorbs the last bit of a division that came out even.
    double millionths = std::round(fraction * 1e6);
    if (millionths / 1e6 < fraction - 1e-13) {
        millionths += 1.0;
    }
    return number_notation(Json(millionths / 1e6)) + "%";
}

Json to_record_entry(ScriptEvent& event, bool multiplemonitor) {
    if (event.kind == EventKind::mouse && !multiplemonitor && event.action.is_array() && event.action.size() == 2 &&
        event.action[0].is_number() && event.action[1].is_number()) {
        event.set_action(
            Json::array({fraction_text(event.action[0].get<double>()), fraction_text(event.action[1].get<double>())}));
        event.position_is_pair = false;
    }
    Json entry = Json::object();
    entry["delay"] = event.delay;
    entry["event_type"] = event.event_type;
    entry["action_type"] = event.action_type;
    entry["action"] = event.action;
    entry["type"] = object_type_name(ObjectType::event);
    // Key names and texts come from the system: the script must hold UTF-8.
    return with_valid_text(entry);
}

std::string record_document(const Json& record) {
    Json document = Json::object();
    document["scripts"] = record.is_array() ? with_valid_text(record) : Json::array();
    return json5::write(document);
}

Json group_by_window(const Json& record, const std::vector<std::optional<WindowInfo>>& windows) {
    Json grouped = Json::array();
    if (!record.is_array()) {
        return grouped;
    }
    const auto same_place = [](const WindowInfo& a, const WindowInfo& b) {
        return a.id == b.id && a.x == b.x && a.y == b.y && a.title == b.title;
    };
    const WindowInfo* stretch_window = nullptr;
    for (std::size_t i = 0; i < record.size(); ++i) {
        const WindowInfo* window =
            i < windows.size() && windows[i] && !windows[i]->title.empty() ? &*windows[i] : nullptr;
        if (window == nullptr) {
            grouped.push_back(record[i]);
            stretch_window = nullptr;
            continue;
        }
        if (stretch_window == nullptr || !same_place(*stretch_window, *window)) {
            Json sequence = Json::object();
            sequence["type"] = object_type_name(ObjectType::sequence);
            sequence["attach"] = Json::array({"relative_to_window"});
            // A window names itself: any bytes, and the view may have cut them.
            sequence["window"] = utf8::make_valid(window->title);
            if (!window->class_name.empty()) {
                sequence["class"] = utf8::make_valid(window->class_name);
            }
            sequence["origin"] = Json::array({window->x, window->y});
            sequence["events"] = Json::array();
            grouped.push_back(std::move(sequence));
            stretch_window = window;
        }
        grouped.back()["events"].push_back(record[i]);
    }
    return grouped;
}

std::optional<WindowInfo> window_of_entry(DesktopView& desktop, const Json& entry, int screen_width,
                                          int screen_height) {
    if (!desktop.sees_windows()) {
        return std::nullopt;
    }
    std::optional<std::pair<int, int>> pixel;
    const Json& action = entry.value("action", Json());
    if (event_kind_of(entry.value("event_type", Json())) == EventKind::mouse && action.is_array() &&
        action.size() == 2) {
        if (action[0].is_number_integer() && action[1].is_number_integer()) {
            pixel = {action[0].get<int>(), action[1].get<int>()};
        } else if (action[0].is_string() && action[1].is_string()) {
            const auto x = parse_fraction_text(action[0].get<std::string>());
            const auto y = parse_fraction_text(action[1].get<std::string>());
            if (x && y) {
                pixel = {static_cast<int>(fraction_to_pixel(*x, screen_width)),
                         static_cast<int>(fraction_to_pixel(*y, screen_height))};
            }
        }
    }
    const std::vector<WindowInfo> windows = desktop.windows();
    const auto holds = [&](const WindowInfo& window) {
        return pixel->first >= window.x && pixel->second >= window.y && pixel->first < window.x + window.width &&
               pixel->second < window.y + window.height;
    };
    const WindowInfo* found = nullptr;
    for (const WindowInfo& window : windows) {
        if (window.active && (!pixel || holds(window))) {
            return window;
        }
        if (pixel && holds(window)) {
            found = &window;
        }
    }
    return found != nullptr ? std::optional<WindowInfo>(*found) : std::nullopt;
}

QString new_script_name(const QDateTime& now, const std::function<bool(const QString&)>& taken) {
    const QString minute = now.toString("MMdd_HHmm") + ".json5";
    if (!taken(minute)) {
        return minute;
    }
    const QString stem = now.toString("MMdd_HHmmss");
    if (!taken(stem + ".json5")) {
        return stem + ".json5";
    }
    for (int n = 2;; ++n) {
        const QString name = stem + "_" + QString::number(n) + ".json5";
        if (!taken(name)) {
            return name;
        }
    }
}

namespace {

// A dangling link counts too: the move would refuse its name.
bool names_entry(const QString& path) {
    const QFileInfo entry(path);
    return entry.exists() || entry.isSymLink();
}

} // namespace

QString save_recording(const QString& folder, const Json& record, const QDateTime& now) {
    const std::string text = record_document(record);
    const QDir dir(folder);
    // A name taken between choosing and moving is refused by the move; the next
    // free name is then tried.
    for (int attempt = 0;; ++attempt) {
        const QString path =
            dir.filePath(new_script_name(now, [&](const QString& name) { return names_entry(dir.filePath(name)); }));
        try {
            write_new_file(path, text);
            return path;
        } catch (const Error&) {
            if (attempt >= 8 || !names_entry(path)) {
                throw;
            }
        }
    }
}

QString save_fallback(const std::string& document) {
    QTemporaryFile file(QDir(QDir::tempPath()).filePath("reprisa-record-XXXXXX.json5"));
    file.setAutoRemove(false);
    if (!file.open() || file.write(document.data(), static_cast<qint64>(document.size())) != qint64(document.size()) ||
        !file.flush()) {
        const std::string reason = file.errorString().toStdString();
        if (!file.fileName().isEmpty()) {
            file.remove();
        }
        throw Error("Cannot write a temporary file in '" + QDir::tempPath().toStdString() + "': " + reason);
    }
    return file.fileName();
}

} // namespace reprisa::recorder
