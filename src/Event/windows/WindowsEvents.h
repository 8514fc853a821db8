#pragma once

#include "Event/Event.h"
#include "Event/EventWaiter.h"
#include "Event/windows/WindowsPlayback.h"

#include <memory>

namespace reprisa {

// Playback through the Windows input functions. The choice of calls is
// win32::play_windows_action; this class adds the wait and the log.
class WindowsEvent : public Event {
public:
    using Event::Event;
    void execute(EventWaiter& runner) const override;
    static void play(const Event& event, EventWaiter& runner);

    // Loads the backend once at start: makes the process DPI-aware and
    // measures the monitors and the primary screen.
    static const win32::WindowsScreen& load(std::shared_ptr<win32::Win32Input> input);
    static const win32::WindowsScreen& screen();
    static win32::Win32Input* input();
    // Releases the keys and buttons that playback left pressed; called by the
    // runner that played them, however its run ended.
    // The runner's target has no synthesiser on Windows.
    static void release_held(const PlaybackTarget& target);
    // The same from any thread, while the runner may be stuck; the program
    // ends next.
    static void release_held_at_once(const PlaybackTarget& target);
    // What a pause releases, and its resume presses again.
    static void release_for_pause();
    static void press_again();
};

} // namespace reprisa
