// Windows plays through the Windows input functions, measured at start.
#include "Event/EventBackend.h"

#include "Event/ScriptEvent.h"
#include "Event/windows/WindowsEvents.h"
#include "platform/windows/Win32Input.h"

namespace reprisa {

namespace event_backend {

bool serves(std::string_view os_name) {
    return os_name == "Windows";
}

// The platform gives no synthesiser here.
PlaybackTarget load(std::shared_ptr<InputSynthesizer> /*synthesizer*/) {
    const win32::WindowsScreen& screen = WindowsEvent::load(create_win32_input());
    ScreenWidth = screen.width;
    ScreenHeight = screen.height;
    flag_multiplemonitor = screen.numofmonitors > 1;
    return {nullptr, ScreenWidth, ScreenHeight};
}

} // namespace event_backend

void ScriptEvent::execute(EventWaiter& runner) const {
    WindowsEvent::play(*this, runner);
}

void ScriptEvent::release_held(const PlaybackTarget& target) {
    WindowsEvent::release_held(target);
}

void ScriptEvent::release_held_at_once(const PlaybackTarget& target) {
    WindowsEvent::release_held_at_once(target);
}

void ScriptEvent::release_for_pause(const PlaybackTarget& /*target*/) {
    WindowsEvent::release_for_pause();
}

void ScriptEvent::press_again(const PlaybackTarget& /*target*/) {
    WindowsEvent::press_again();
}

} // namespace reprisa
