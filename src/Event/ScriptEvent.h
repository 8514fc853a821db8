#pragma once

#include "Event/Event.h"
#include "Event/EventWaiter.h"
#include "Util/System.h"

#include <memory>
#include <string>

namespace reprisa {

// The event that the runners play and the recorders deliver. It plays through
// the backend this build was made with (UniversalEvent through the input
// synthesiser; WindowsEvent on Windows), which the layer's system subfolder
// provides.
class ScriptEvent : public Event {
public:
    using Event::Event;
    void execute(EventWaiter& runner) const override;
    // Releases the keys and buttons that playback left pressed; called by the
    // runner that played them, however its run ended.
    static void release_held(const PlaybackTarget& target);
    // The same from any thread, while the runner may be stuck; the program
    // ends next.
    static void release_held_at_once(const PlaybackTarget& target);
    // A pause holds nothing down: the runner releases what playback holds and,
    // when the run goes on, presses it again before the next object.
    static void release_for_pause(const PlaybackTarget& target);
    static void press_again(const PlaybackTarget& target);
};

// The primary screen's size, measured once by init_event_front(); the
// recorders divide positions by it.
extern int ScreenWidth;
extern int ScreenHeight;
extern bool flag_multiplemonitor;

// Loads the backend of this build for the operating system's name and measures
// the screen. The name must be one the backend serves ("Linux" and "Darwin"
// for the portable one, "Windows" for the Windows one); any other throws
// "Unsupported platform '{}'". The portable backend plays through the
// synthesiser, which the front gives back with the screen size for the runners
// to play through; the Windows backend calls the Windows functions itself and
// is given no synthesiser.
PlaybackTarget init_event_front(const std::string& os_name, std::shared_ptr<InputSynthesizer> synthesizer);

} // namespace reprisa

Q_DECLARE_METATYPE(reprisa::ScriptEvent)
