#include "Recorder/RecordScript.h"

#include "Util/AtomicFile.h"
#include "Util/Json5.h"
#include "Util/Log.h"
#include "Util/Notation.h"

#include <QDir>
#include <QFileInfo>

namespace reprisa::recorder {

std::string fraction_text(double fraction) {
    return number_notation(Json(fraction)) + "%";
}

Json to_record_entry(ScriptEvent& event, bool multiplemonitor) {
    if (event.event_type == "EM" && !multiplemonitor && event.action.is_array() && event.action.size() == 2 &&
        event.action[0].is_number() && event.action[1].is_number()) {
        event.action =
            Json::array({fraction_text(event.action[0].get<double>()), fraction_text(event.action[1].get<double>())});
        event.position_is_pair = false;
    }
    Json entry = Json::object();
    entry["delay"] = event.delay;
    entry["event_type"] = event.event_type;
    entry["action_type"] = event.action_type;
    entry["action"] = event.action;
    entry["type"] = "event";
    return entry;
}

std::string record_document(const Json& record) {
    Json document = Json::object();
    document["scripts"] = record.is_array() ? record : Json::array();
    return json5::write(document);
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

} // namespace reprisa::recorder
