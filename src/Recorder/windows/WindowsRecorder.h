#pragma once

#include "Recorder/windows/WindowsHooks.h"
#include "Recorder/globals.h"
#include "input/HotkeyKeys.h"

#include <memory>

namespace reprisa::recorder {

// The recorder backend for Windows: low-level hooks whose callbacks run on the
// thread that installed them (the GUI thread in window mode, the main thread
// on the command line), so receivers on that thread get each event within the
// callback. Reads the swapped-buttons setting once, when it is made.
class WindowsRecorder : private WindowsRecordOutput {
public:
    WindowsRecorder(std::shared_ptr<win32::Win32Input> input, RecordScreen screen, Clock clock = current_ts);

    RecordSignal& record_signals() { return signals_; }

    // Installs the keyboard hook, and the mouse hook unless commandline.
    void setuphook(bool commandline = false);

    bool mouse_handler(const win32::MouseHookEvent& message);
    bool get_mouse_event(std::string_view name, win32::CursorPos pos) { return handlers_.get_mouse_event(name, pos); }
    bool get_keyboard_event(const win32::KeyboardHookEvent& event);

    bool swapmousebuttons() const { return handlers_.swapmousebuttons(); }

    // The keyboard hook swallows these hotkeys' presses (and their releases)
    // once it has reported them. On the hook's thread.
    void keep_hotkeys(const std::vector<std::string>& hotkeys);

private:
    void cursor_pos_change(int x, int y) override;
    void event_signal(RecordedInput input) override;
    void debug(const std::string& line) override;

    std::shared_ptr<win32::Win32Input> input_;
    RecordSignal signals_;
    WindowsHookHandlers handlers_;
    HotkeyKeeper kept_; // the hook thread's
};

} // namespace reprisa::recorder
