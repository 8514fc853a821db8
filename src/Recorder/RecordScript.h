#pragma once

#include "Event/ScriptEvent.h"
#include "Util/Json.h"
#include "input/DesktopView.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// What a recording becomes: the window and the terminal recorder share these, so
// both write the same entries, the same documents and the same names.
namespace reprisa::recorder {

// A recorded fraction of the screen as a position text with at most six
// decimals (below a pixel on any side up to 100,000 px), always with a decimal
// point and never in exponent form, followed by "%": 0.5 gives "0.5%", 0 gives
// "0.0%". It is the least such value not below the fraction, so that the text
// plays on the recorded pixel: 1300 / 1920 gives "0.677084%".
std::string fraction_text(double fraction);

// `value` with every text and key made valid UTF-8 (each ill-formed sequence
// as U+FFFD), so that any document made of it can be written.
Json with_valid_text(const Json& value);

// The recording step's conversion of one delivered event. A mouse position made
// of fractions becomes two fraction texts on the event itself (unless
// `multiplemonitor`: the recorder then gives pixels, which stay). Returns the
// entry: "delay", "event_type", "action_type", "action", then "type": "event".
Json to_record_entry(ScriptEvent& event, bool multiplemonitor);

// A record buffer (a list of entries) as a script document in JSON5 text: one
// map whose only key "scripts" holds the entries in recording order.
std::string record_document(const Json& record);

// A record buffer whose entries were made in the windows beside them (none:
// in no window, or one without a title), with each stretch of entries made in
// one window, standing in one place, as a sequence that plays relative to it:
// {"type": "sequence", "attach": ["relative_to_window"], "window": title,
// "class": class, "origin": [x, y], "events": [...]}. Other entries stay as they are.
Json group_by_window(const Json& record, const std::vector<std::optional<WindowInfo>>& windows);

// The window a recorded entry was made in, as a recorder sees it when the
// entry arrives: the active window for keys and text, and for a mouse entry
// the active window when it holds the entry's pixel (fraction texts placed on
// a screen of the given size), else the last listed one that does.
std::optional<WindowInfo> window_of_entry(DesktopView& desktop, const Json& entry, int screen_width, int screen_height);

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

// Keeps a recording that could not be saved where it belonged: a new
// "reprisa-record-XXXXXX.json5" in the system's temporary folder holding
// `document`. Returns its path. Throws reprisa::Error with the reason.
QString save_fallback(const std::string& document);

} // namespace reprisa::recorder
