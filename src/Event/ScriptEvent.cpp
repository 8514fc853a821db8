#include "Event/ScriptEvent.h"

#include "Event/EventBackend.h"
#include "Util/Log.h"

namespace reprisa {

int ScreenWidth = 0;
int ScreenHeight = 0;
bool flag_multiplemonitor = false;

PlaybackTarget init_event_front(const std::string& os_name, std::shared_ptr<InputSynthesizer> synthesizer) {
    if (!event_backend::serves(os_name)) {
        throw Error("Unsupported platform '" + os_name + "'");
    }
    return event_backend::load(std::move(synthesizer));
}

} // namespace reprisa
