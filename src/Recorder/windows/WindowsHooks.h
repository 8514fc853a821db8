#pragma once

#include "Recorder/RecordingState.h"
#include "Util/Json.h"
#include "platform/windows/Win32Input.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

// What the Windows recorder does with each hooked message, in plain C++
// without Qt, so that the program, the tests and the test program under Wine
// share it.
namespace reprisa::recorder {

// An accepted input with its fields in event order.
struct RecordedInput {
    std::int64_t delay = 0;
    std::string_view event_type;
    std::string action_type;
    Json action;
    // The position is a pair of numbers as the hook read it (not fraction texts).
    bool position_is_pair = false;
};

// Receives what the handlers record, on the hook thread, within the callback.
class WindowsRecordOutput {
public:
    virtual ~WindowsRecordOutput() = default;
    virtual void cursor_pos_change(int x, int y) = 0;
    virtual void event_signal(RecordedInput input) = 0;
    virtual void debug(const std::string& line) = 0;
};

// The screen as the event backend measured it at start.
struct RecordScreen {
    int width = 0;
    int height = 0;
    bool multiplemonitor = false;
};

// Runs on the thread that installed the hooks (the GUI thread in window mode).
// Shares with other threads only the recording state, under recorder_mutex.
class WindowsHookHandlers {
public:
    WindowsHookHandlers(WindowsRecordOutput& output, RecordScreen screen, bool swapmousebuttons,
                        Clock clock = current_ts);

    // The user's swapped-buttons setting: the registry value SwapMouseButtons is the text "1".
    static bool read_swapmousebuttons(win32::Win32Input& input);

    // The hook callbacks; each gives true, so the input passes on.
    bool mouse_handler(const win32::MouseHookEvent& message);
    bool get_mouse_event(std::string_view name, win32::CursorPos pos);
    bool get_keyboard_event(const win32::KeyboardHookEvent& event);

    bool swapmousebuttons() const { return swapmousebuttons_; }

    static const std::map<std::uint32_t, std::string> msgdic;
    static const std::map<std::int32_t, std::string> datadic;

private:
    WindowsRecordOutput& output_;
    RecordScreen screen_;
    bool swapmousebuttons_;
    Clock clock_;
};

} // namespace reprisa::recorder
