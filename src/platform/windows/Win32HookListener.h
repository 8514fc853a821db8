#pragma once

#include "input/HotkeyKeys.h"
#include "input/InputListener.h"
#include "platform/windows/Win32Input.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace reprisa::win32 {

// Where the listener's own lines go. It runs inside the system's hook, where
// nothing may escape: `failed` is called inside a catch block with what was
// being done. The program's log (program_hook_notes) or a test's list.
struct HookNotes {
    std::function<void(const std::string& line)> debug;
    std::function<void(std::string_view operation)> failed;
};

// Into the program's log: DEBUG lines, and failures with their trace.
HookNotes program_hook_notes();

// The global input listener of Windows, made from the two low-level hooks.
// The hook callbacks run on the thread that installed them (the GUI thread in
// window mode, the main thread on the command line), within the system's
// handling of the input, so receivers on that thread get each event at once.
// Reads the user's swapped-buttons setting once, when it is made. Positions
// are the hook's own, in pixels of the desktop.
class Win32HookListener final : public InputListener {
public:
    Win32HookListener(std::shared_ptr<Win32Input> input, HookNotes notes);

    // The user's swapped-buttons setting: the registry value SwapMouseButtons is the text "1".
    static bool read_swapmousebuttons(Win32Input& input);
    bool swapmousebuttons() const { return swapmousebuttons_; }

    void start_mouse(MouseCallbacks callbacks) override;
    void start_keyboard(KeyboardCallbacks callbacks) override;
    bool reports_cursor_for_every_mouse_event() const override { return true; }
    // The keyboard hook swallows these hotkeys' presses (and their releases)
    // once it has reported them. On the hook's thread.
    void keep_hotkeys(const std::vector<std::string>& hotkeys) override;

    // The hook callbacks; each gives true to let the input pass on.
    bool mouse_handler(const MouseHookEvent& message);
    bool keyboard_handler(const KeyboardHookEvent& event);

    static const std::map<std::uint32_t, std::string> msgdic;
    static const std::map<std::int32_t, ListenerButton> datadic;

private:
    // Runs one step of a hook callback; a failure goes to the notes.
    template <class Step> void guarded(std::string_view operation, Step&& step);
    void debug(const std::string& line) const;

    std::shared_ptr<Win32Input> input_;
    HookNotes notes_;
    bool swapmousebuttons_;
    MouseCallbacks mouse_;       // set before the mouse hook is installed
    KeyboardCallbacks keyboard_; // set before the keyboard hook is installed
    HotkeyKeeper kept_;          // the hook thread's
};

} // namespace reprisa::win32
