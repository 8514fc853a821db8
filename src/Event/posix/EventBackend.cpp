// Linux and macOS play through the platform's input synthesiser.
#include "Event/EventBackend.h"

#include "Event/ScriptEvent.h"
#include "Event/UniversalEvents.h"
#include "input/InputSynthesizer.h"

#include <utility>

namespace reprisa {

namespace event_backend {

bool serves(std::string_view os_name) {
    return os_name == "Linux" || os_name == "Darwin";
}

PlaybackTarget load(std::shared_ptr<InputSynthesizer> synthesizer) {
    flag_multiplemonitor = false;
    if (synthesizer) {
        ScreenWidth = synthesizer->screen_width();
        ScreenHeight = synthesizer->screen_height();
    }
    return {std::move(synthesizer), ScreenWidth, ScreenHeight};
}

} // namespace event_backend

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
