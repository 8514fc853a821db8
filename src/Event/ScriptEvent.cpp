#include "Event/ScriptEvent.h"

#include "Event/UniversalEvents.h"
#include "input/InputSynthesizer.h"

#include <utility>

namespace reprisa {

int ScreenWidth = 0;
int ScreenHeight = 0;
bool flag_multiplemonitor = false;

PlaybackTarget init_event_front(std::shared_ptr<InputSynthesizer> synthesizer) {
    flag_multiplemonitor = false;
    if (synthesizer) {
        ScreenWidth = synthesizer->screen_width();
        ScreenHeight = synthesizer->screen_height();
        flag_multiplemonitor = synthesizer->monitors() > 1;
    }
    return {std::move(synthesizer), ScreenWidth, ScreenHeight};
}

void ScriptEvent::execute(EventWaiter& runner) const {
    UniversalEvent::play(*this, runner);
}

void ScriptEvent::release_held(const PlaybackTarget& target) {
    UniversalEvent::release_held(target);
}

void ScriptEvent::release_held_at_once(const PlaybackTarget& target) {
    UniversalEvent::release_held_at_once(target);
}

void ScriptEvent::release_for_pause(const PlaybackTarget& target) {
    if (target.synthesizer) {
        target.synthesizer->release_for_pause();
    }
}

void ScriptEvent::press_again(const PlaybackTarget& target) {
    if (target.synthesizer) {
        target.synthesizer->press_again();
    }
}

} // namespace reprisa
