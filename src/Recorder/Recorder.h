#pragma once

#include "input/InputListener.h"
#include "Recorder/UniversalRecorder.h"
#include "Recorder/globals.h"

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace reprisa::recorder {

// The recorder front: the platform's listener and the one recorder on it.
// Start-up makes it once, on the main thread, and hands it to whatever
// records or watches keys (the window, the player's stop key,
// reprisa-record); it lives until they are gone. Only the listener threads'
// callbacks run elsewhere, and they reach nothing here but the recorder.
class RecorderFront : public QObject {
    Q_OBJECT
public:
    // `listener` is the platform's, null when it has none.
    explicit RecorderFront(std::shared_ptr<InputListener> listener = nullptr);
    ~RecorderFront() override;

    // Whether setuphook has a way to listen.
    bool can_listen() const { return listener_ != nullptr; }
    // Starts the listeners: keyboard always, mouse unless commandline. Throws
    // reprisa::Error when no listener can run.
    void setuphook(bool commandline = false);
    // Only keys with these names (lower case) reach event_signal; the others
    // end on the listener's thread. For a receiver that looks at a few keys
    // only (the command line's stop key): every key it ignores would otherwise
    // cross to its thread, and a played script presses thousands. Call before
    // setuphook.
    void pass_only_keys(std::vector<std::string> names);
    // Keeps these hotkeys (texts as the window stores them) from the focused
    // application where the system allows, in place of those kept before; they
    // still reach event_signal. Call after setuphook, on the thread that called it.
    void keep_hotkeys(const std::vector<std::string>& hotkeys);
    // Connects a receiver to event_signal; the callback runs on `context`'s
    // thread (queued from the listener threads).
    QMetaObject::Connection set_callback(const QObject* context, std::function<void(const ScriptEvent&)> callback);
    QMetaObject::Connection set_cursor_pose_change(const QObject* context,
                                                   std::function<void(double, double)> callback);
    // The one line to show before recording when the listener's mouse
    // positions are approximate, else an empty text. Any thread, once
    // setuphook has run.
    std::string position_notice() const;
    // Disconnects every receiver of event_signal; cursor_pos_change keeps its receivers.
    void dispose();

    RecordSignal& record_signals() { return recorder_.record_signals(); }

public slots:
    void set_interval(int value);

private:
    UniversalRecorder recorder_;
    // Declared after the recorder so that its listener threads end before the
    // recorder they call back into goes away.
    std::shared_ptr<InputListener> listener_;
    bool hooked_ = false;
};

// Makes the recorder front at start for the operating system's name, with
// the platform's listener, and fills key_combination_trigger (throws
// "Unsupported platform '{}'" for a system without hotkey modifiers).
std::shared_ptr<RecorderFront> init_recorder_front(std::shared_ptr<InputListener> listener, const std::string& os_name);

} // namespace reprisa::recorder
