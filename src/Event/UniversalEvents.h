#pragma once

#include "Event/Event.h"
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
};

} // namespace reprisa
