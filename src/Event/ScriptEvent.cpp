#include "Event/ScriptEvent.h"

#include "input/InputSynthesizer.h"
#include "Util/Log.h"

#ifndef _WIN32
#include <sys/utsname.h>
#endif

namespace reprisa {

int ScreenWidth = 0;
int ScreenHeight = 0;
bool flag_multiplemonitor = false;

std::string operating_system_name() {
#ifdef _WIN32
    return "Windows";
#else
    utsname name{};
    if (uname(&name) != 0) {
        throw Error("Cannot tell the operating system's name");
    }
    return name.sysname;
#endif
}

void init_event_front(const std::string& os_name, std::shared_ptr<InputSynthesizer> synthesizer) {
    if (os_name != "Linux" && os_name != "Darwin") {
        // The Windows backend is not part of this build.
        throw Error("Unsupported platform '" + os_name + "'");
    }
    flag_multiplemonitor = false;
    if (synthesizer) {
        ScreenWidth = synthesizer->screen_width();
        ScreenHeight = synthesizer->screen_height();
    }
    UniversalEvent::set_synthesizer(std::move(synthesizer));
}

} // namespace reprisa
