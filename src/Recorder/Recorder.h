#pragma once

#include "input/InputListener.h"
#include "Recorder/globals.h"

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace reprisa::recorder {

// Loads the backend of this build for the operating system's name and fills
// key_combination_trigger. The name must be one the backend serves ("Linux"
// and "Darwin" for the portable one, "Windows" for the Windows one); any other
// throws "Unsupported platform '{}'". Called once at start-up, after the event
// front; the first use of the front does it for the running system otherwise.
void init_recorder_front(const std::string& os_name);

// Remembers the platform's listener; the entry calls it once at start (before setuphook).
void use_input_listener(std::shared_ptr<InputListener> listener);
// Whether setuphook has a way to listen: the platform's listener, or the
// system's own hooks.
bool can_listen();
// Starts the listeners: keyboard always, mouse unless commandline. Throws reprisa::Error when no listener can run.
void setuphook(bool commandline = false);
// Only keys with these names (lower case) reach event_signal; the others end on
// the listener's thread. For a receiver that looks at a few keys only (the
// command line's stop key): every key it ignores would otherwise cross to its
// thread, and a played script presses thousands. Call before setuphook.
void pass_only_keys(std::vector<std::string> names);
// Keeps these hotkeys (texts as the window stores them) from the focused
// application where the system allows, in place of those kept before; they
// still reach event_signal. Call after setuphook, on the thread that called it.
void keep_hotkeys(const std::vector<std::string>& hotkeys);
// Connects a receiver to event_signal; the callback runs on `context`'s thread (queued from the listener threads).
QMetaObject::Connection set_callback(const QObject* context, std::function<void(const ScriptEvent&)> callback);
QMetaObject::Connection set_cursor_pose_change(const QObject* context, std::function<void(double, double)> callback);
// The one line to show before recording when the listener's mouse positions
// are approximate, else an empty text. Any thread, once setuphook has run.
std::string position_notice();
// Disconnects every receiver of event_signal; cursor_pos_change keeps its receivers.
void dispose();

// The chosen backend's signal carrier.
RecordSignal& record_signals();

// Carries the set_interval slot, so that a spin box can connect to it. Lives
// for the whole process; its thread affinity is the thread that first used it.
class RecorderFront : public QObject {
    Q_OBJECT
public slots:
    void set_interval(int value);
};

RecorderFront* front();

} // namespace reprisa::recorder
