#pragma once

#include "Event/Event.h"
#include "Event/EventWaiter.h"
#include "script/FractionText.h"

#include <optional>
#include <utility>

namespace reprisa {

// Playback through the input synthesiser of the runner's target, on every
// system: what a synthesiser cannot do the same way (key codes, pasted text,
// the normalised space) it says by its features, and this one interpretation
// asks them.
class UniversalEvent : public Event {
public:
    using Event::Event;
    // Plays through the runner's playback target.
    void execute(EventWaiter& runner) const override;
    static void play(const Event& event, EventWaiter& runner);
    // Releases what playback left pressed (the synthesiser's release_all).
    static void release_held(const PlaybackTarget& target);
    // From any thread, while the runner may be stuck; the program ends next.
    static void release_held_at_once(const PlaybackTarget& target);
};

// The event as Windows plays it: the same interpretation, over the Windows
// synthesiser (virtual-key codes, the clipboard, the normalised space).
class WindowsEvent : public UniversalEvent {
public:
    using UniversalEvent::UniversalEvent;
};

} // namespace reprisa
