#pragma once

#include "Event/ScriptEvent.h"
#include "Recorder/RecordingState.h"

#include <QObject>

#include <string>
#include <vector>

namespace reprisa::recorder {

// Written once when the front is loaded, before any listener starts.
extern std::vector<std::string> key_combination_trigger;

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
