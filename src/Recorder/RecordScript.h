#pragma once

#include "Event/ScriptEvent.h"
#include "Util/Json.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <string>

// What a recording becomes: the window and the terminal recorder share these, so
// both write the same entries, the same documents and the same names.
namespace reprisa::recorder {

// A recorded fraction of the screen as a position text: the shortest decimal
// form that reads back to the same value, always with a decimal point and never
// in exponent form, followed by "%": 0.5 gives "0.5%", 0 gives "0.0%".
std::string fraction_text(double fraction);

// The recording step's conversion of one delivered event. A mouse position made
// of fractions becomes two fraction texts on the event itself (unless
// `multiplemonitor`: the recorder then gives pixels, which stay). Returns the
// entry: "delay", "event_type", "action_type", "action", then "type": "event".
Json to_record_entry(ScriptEvent& event, bool multiplemonitor);

// A record buffer (a list of entries) as a script document in JSON5 text: one
// map whose only key "scripts" holds the entries in recording order.
std::string record_document(const Json& record);

// The name of a new script recorded at `now`: "MMdd_HHmm.json5", or with the
// seconds "MMdd_HHmmss.json5" when that is taken, or else the latter with "_2",
// "_3", … before the extension. `taken` tells whether a name is in use (listed
// or present in the folder).
QString new_script_name(const QDateTime& now, const std::function<bool(const QString&)>& taken);

// Writes a finished recording into `folder` under a new time-based name that
// names no entry of the folder; the file appears whole or not at all and never
// replaces one. Returns the new file's path. Throws reprisa::Error naming the
// path and the system's reason.
QString save_recording(const QString& folder, const Json& record, const QDateTime& now);

} // namespace reprisa::recorder
