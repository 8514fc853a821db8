#pragma once

#include "Event/Event.h"
#include "Event/EventWaiter.h"
#include "script/FractionText.h"

#include <optional>
#include <utility>

namespace reprisa {

// Playback through the portable input synthesiser (Linux, macOS).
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

} // namespace reprisa
