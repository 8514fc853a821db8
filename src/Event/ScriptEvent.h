#pragma once

#include "Event/UniversalEvents.h"

#include <string>

namespace reprisa {

// The event class of the running system. The Windows build will alias its own
// backend here.
using ScriptEvent = UniversalEvent;

// The primary screen's size, measured once by init_event_front().
extern int ScreenWidth;
extern int ScreenHeight;
extern bool flag_multiplemonitor;

// Chooses the backend for the operating system's name ("Linux", "Darwin",
// "Windows") and measures the screen; throws "Unsupported platform '{}'" otherwise.
void init_event_front(const std::string& os_name, std::shared_ptr<InputSynthesizer> synthesizer);

// The running system's name as init_event_front expects it.
std::string operating_system_name();

} // namespace reprisa

Q_DECLARE_METATYPE(reprisa::ScriptEvent)
