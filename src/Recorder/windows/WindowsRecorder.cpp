#include "Recorder/windows/WindowsRecorder.h"

#include "Util/Log.h"

#include <cctype>
#include <string>
#include <utility>

namespace reprisa::recorder {

WindowsRecorder::WindowsRecorder(std::shared_ptr<win32::Win32Input> input, RecordScreen screen, Clock clock)
    : input_(std::move(input)),
      handlers_(*this, screen, WindowsHookHandlers::read_swapmousebuttons(*input_), std::move(clock)) {}

void WindowsRecorder::setuphook(bool commandline) {
    if (!commandline) {
        input_->install_mouse_hook([this](const win32::MouseHookEvent& message) { return mouse_handler(message); });
    }
    input_->install_keyboard_hook([this](const win32::KeyboardHookEvent& event) { return get_keyboard_event(event); });
}

// The system holds the input until these return, and nothing may escape into
// it: a failure is logged, and the input passes on all the same.
bool WindowsRecorder::mouse_handler(const win32::MouseHookEvent& message) {
    catch_all("record a mouse event", [&] { handlers_.mouse_handler(message); });
    return true;
}

bool WindowsRecorder::get_keyboard_event(const win32::KeyboardHookEvent& event) {
    catch_all("record a key", [&] { handlers_.get_keyboard_event(event); });
    // Reported first, so the window still acts on the hotkey; then kept from
    // the application that has the focus.
    const std::string_view message = event.message;
    const bool down = message == "key down" || message == "key sys down";
    if (!down && message != "key up" && message != "key sys up") {
        return true;
    }
    std::string name(event.key_name);
    for (char& c : name) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return !kept_.swallow(name, down);
}

void WindowsRecorder::keep_hotkeys(const std::vector<std::string>& hotkeys) {
    kept_.keep(hotkeys, key_combination_trigger);
}

void WindowsRecorder::cursor_pos_change(int x, int y) {
    emit signals_.cursor_pos_change(x, y);
}

void WindowsRecorder::event_signal(RecordedInput input) {
    ScriptEvent event(input.delay, std::string(input.event_type), std::move(input.action_type),
                      std::move(input.action));
    event.position_is_pair = input.position_is_pair;
    emit signals_.event_signal(event);
}

void WindowsRecorder::debug(const std::string& line) {
    spdlog::debug("{}", line);
}

} // namespace reprisa::recorder
