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

void init_event_front(const std::string& os_name, std::shared_ptr<InputSynthesizer> synthesizer,
                      std::shared_ptr<win32::Win32Input> windows) {
#ifdef _WIN32
    if (os_name == "Windows") {
        const win32::WindowsScreen& screen = WindowsEvent::load(std::move(windows));
        ScreenWidth = screen.width;
        ScreenHeight = screen.height;
        flag_multiplemonitor = screen.numofmonitors > 1;
        return;
    }
#else
    if (os_name == "Linux" || os_name == "Darwin") {
        flag_multiplemonitor = false;
        if (synthesizer) {
            ScreenWidth = synthesizer->screen_width();
            ScreenHeight = synthesizer->screen_height();
        }
        UniversalEvent::set_synthesizer(std::move(synthesizer));
        return;
    }
#endif
    // The other system's backend is not part of this build.
    (void)synthesizer;
    (void)windows;
    throw Error("Unsupported platform '" + os_name + "'");
}

} // namespace reprisa
