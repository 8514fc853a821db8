#pragma once

#include "Event/EventWaiter.h"
#include "input/Win32Input.h"
#include "Util/System.h"

#include <memory>
#include <string>

// The event class of the running system, chosen when the program is built;
// each build carries only its own backend.
#ifdef _WIN32
#include "Event/WindowsEvents.h"
namespace reprisa {
using ScriptEvent = WindowsEvent;
}
#else
#include "Event/UniversalEvents.h"
namespace reprisa {
using ScriptEvent = UniversalEvent;
}
#endif

namespace reprisa {

// The primary screen's size, measured once by init_event_front(); the
// recorders divide positions by it.
extern int ScreenWidth;
extern int ScreenHeight;
extern bool flag_multiplemonitor;

// Chooses the backend for the operating system's name ("Linux", "Darwin",
// "Windows") and measures the screen; throws "Unsupported platform '{}'" otherwise.
// The portable backend plays through the synthesiser, which the front gives
// back with the screen size for the runners to play through; the Windows
// backend keeps the Windows input functions itself. Each build has only its own.
PlaybackTarget init_event_front(const std::string& os_name, std::shared_ptr<InputSynthesizer> synthesizer,
                                std::shared_ptr<win32::Win32Input> windows = nullptr);

} // namespace reprisa

Q_DECLARE_METATYPE(reprisa::ScriptEvent)
