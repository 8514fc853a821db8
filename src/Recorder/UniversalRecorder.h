#pragma once

#include "input/InputListener.h"
#include "Recorder/globals.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace reprisa::recorder {

// The recorder on every system's listener. Its callbacks run on the listener
// threads (one for the mouse, one for the keyboard, or the one hook thread of
// Windows) at the same time; they share nothing but the recording state of
// globals and the thread-safe emissions of record_signals. With several
// monitors (flag_multiplemonitor) positions stay pixels of the desktop.
class UniversalRecorder {
public:
    explicit UniversalRecorder(Clock clock = current_ts);

    RecordSignal& record_signals() { return signals_; }

    // Starts the keyboard listener, and the mouse listener unless commandline.
    void setuphook(InputListener& listener, bool commandline = false);

    std::int64_t get_delay(ActionType action_type);
    std::optional<ScriptEvent> get_mouse_event(double x, double y, ActionType action_type);
    std::optional<ScriptEvent> get_keyboard_event(const ListenerKey& key, ActionType action_type);

    void on_move(double x, double y);
    void on_click(double x, double y, ListenerButton button, bool pressed);
    void on_scroll(double x, double y, int dx, int dy);
    void on_press(const ListenerKey& key);
    void on_release(const ListenerKey& key);

    // Keys whose names, in lower case, are not among `names` end here instead
    // of being emitted; empty (the default) passes every key. Set before the
    // listeners start.
    void pass_only_keys(std::vector<std::string> names) { passed_keys_ = std::move(names); }

    static const std::map<ListenerButton, ActionButton> buttondic;
    static const std::map<std::string, std::string> renamedic;

private:
    void emit_key(const ListenerKey& key, ActionType action_type);
    // A click or wheel turn.
    void emit_mouse(double x, double y, ActionType action_type);

    Clock clock_;
    RecordSignal signals_;
    std::vector<std::string> passed_keys_; // read-only once the listeners run
    // The listener reports the cursor for every accepted mouse event; set
    // before the listeners start.
    bool cursor_for_every_event_ = false;
};

} // namespace reprisa::recorder
