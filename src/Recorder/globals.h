#pragma once

#include "Event/ScriptEvent.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace reprisa::recorder {

// The shared recording state lives for the whole process. Both listener threads
// run the delay rule on it; latest_time is guarded by recorder_mutex, and
// mouse_interval_ms is written by the GUI thread.
extern std::mutex recorder_mutex;
extern std::int64_t latest_time; // guarded by recorder_mutex; -1 until the first accepted input
extern std::atomic<int> mouse_interval_ms;
// Written once when the front is loaded, before any listener starts.
extern std::vector<std::string> key_combination_trigger;
extern const std::map<std::string, std::string> swapmousemap;

// Wall-clock milliseconds since the epoch, truncated.
std::int64_t current_ts();

using Clock = std::function<std::int64_t()>;

// The delay rule, as one step under recorder_mutex: the milliseconds since the
// last accepted input (0 for the first one), or -1 for a mouse move that came
// sooner than the interval; only a dropped move leaves latest_time as it was.
std::int64_t apply_delay_rule(const std::string& action_type, const Clock& clock = current_ts);

// The modifier names that may begin a hotkey, for an operating system's name.
// Throws "Unsupported platform '{}'" for names other than Windows, Linux and Darwin.
std::vector<std::string> key_combination_trigger_for(const std::string& os_name);

// A backend's signal carrier. Emitted on the listener threads; receivers connect
// with a context object and so get queued delivery on their own thread.
class RecordSignal : public QObject {
    Q_OBJECT
public:
    explicit RecordSignal(QObject* parent = nullptr);

signals:
    void event_signal(const reprisa::ScriptEvent& event);
    void cursor_pos_change(double x, double y);
};

} // namespace reprisa::recorder
