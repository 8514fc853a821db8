#pragma once

#include "Event/Event.h"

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
};

// Reads a fraction text: a match of "([0-1].[0-9]+)%" at its start; nullopt when it does not match.
std::optional<double> parse_fraction_text(const std::string& text);

} // namespace reprisa
