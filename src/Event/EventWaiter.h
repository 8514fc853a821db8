#pragma once

#include <memory>

namespace reprisa {

class InputSynthesizer;
class DesktopView;

// Where a runner's events play: the synthesiser and the primary screen's size
// in pixels as it measured them when the event front loaded. Handed to each
// runner before it starts; the runner's thread only reads it.
struct PlaybackTarget {
    std::shared_ptr<InputSynthesizer> synthesizer;
    int screen_width = 0;
    int screen_height = 0;
    // What plugins may look at on the desktop; null when nothing can be seen.
    std::shared_ptr<DesktopView> desktop = nullptr;
};

// What an event needs of the runner that plays it: the runners' shared timed
// sleep, which a pause, resume or stop can cut short, and where its input goes.
// The runners implement it.
class EventWaiter {
public:
    virtual ~EventWaiter() = default;

    // Waits until woken or until msecs have passed; values below 1 do not wait.
    virtual void sleep(double msecs) = 0;
    // Null when the runner was given nowhere to play.
    virtual const PlaybackTarget* playback_target() const { return nullptr; }
    // Part of an event could not play (a key name this system does not know):
    // the walk goes on, and the run counts as failed.
    virtual void note_unplayable() {}
    // Whether a stop asks the run to end; an event that takes long to play (a
    // long text) looks between its parts.
    virtual bool stop_requested() const { return false; }
};

} // namespace reprisa
