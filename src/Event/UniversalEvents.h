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
    void execute(EventWaiter& runner) const override;

    // The synthesiser used by every UniversalEvent; set once at start.
    static void set_synthesizer(std::shared_ptr<InputSynthesizer> synthesizer);
    static InputSynthesizer* synthesizer();
    // Releases what playback left pressed (the synthesiser's release_all).
    static void release_held();
};

} // namespace reprisa
