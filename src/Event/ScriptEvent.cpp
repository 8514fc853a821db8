#include "Event/ScriptEvent.h"

#include "input/InputSynthesizer.h"
#include "Util/Log.h"

namespace reprisa {

int ScreenWidth = 0;
int ScreenHeight = 0;
bool flag_multiplemonitor = false;

PlaybackTarget init_event_front(const std::string& os_name, std::shared_ptr<InputSynthesizer> synthesizer,
                                std::shared_ptr<win32::Win32Input> windows) {
#ifdef _WIN32
    if (os_name == "Windows") {
        const win32::WindowsScreen& screen = WindowsEvent::load(std::move(windows));
        ScreenWidth = screen.width;
        ScreenHeight = screen.height;
        flag_multiplemonitor = screen.numofmonitors > 1;
        return {nullptr, ScreenWidth, ScreenHeight};
    }
#else
    if (os_name == "Linux" || os_name == "Darwin") {
        flag_multiplemonitor = false;
        if (synthesizer) {
            ScreenWidth = synthesizer->screen_width();
            ScreenHeight = synthesizer->screen_height();
        }
        return {std::move(synthesizer), ScreenWidth, ScreenHeight};
    }
#endif
    // The other system's backend is not part of this build.
    (void)synthesizer;
    (void)windows;
    throw Error("Unsupported platform '" + os_name + "'");
}

} // namespace reprisa
