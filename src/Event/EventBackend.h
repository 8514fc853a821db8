#pragma once

#include "Event/EventWaiter.h"

#include <memory>
#include <string_view>

// What the event front needs of the backend this build was made with. The
// layer's system subfolder defines these and ScriptEvent's playing functions:
// posix/ the portable backend, windows/ the Windows one.
namespace reprisa::event_backend {

// Whether the backend plays on the operating system of this name.
bool serves(std::string_view os_name);

// Loads the backend once at start: sets ScreenWidth, ScreenHeight and
// flag_multiplemonitor and gives where the runners play.
PlaybackTarget load(std::shared_ptr<InputSynthesizer> synthesizer);

} // namespace reprisa::event_backend
