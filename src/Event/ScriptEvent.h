#pragma once

#include "Event/Event.h"
#include "Event/EventWaiter.h"
#include "Util/System.h"

#include <memory>
#include <string>

namespace reprisa {

// The event that the runners play and the recorders deliver. It plays as a
// UniversalEvent through the synthesiser of the runner's target, which
// start-up made for the running system.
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

// The primary screen's size and whether the desktop has several monitors,
// measured once by init_event_front(); the recorders divide positions by it.
extern int ScreenWidth;
extern int ScreenHeight;
extern bool flag_multiplemonitor;

// The event front, made once at start: measures the screen through the
// synthesiser of the running system (none: a program that only records) and
// gives it back with the screen size, for start-up to hand to every runner.
PlaybackTarget init_event_front(std::shared_ptr<InputSynthesizer> synthesizer);

} // namespace reprisa

Q_DECLARE_METATYPE(reprisa::ScriptEvent)
