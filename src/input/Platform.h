#pragma once

#include "input/Backend.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reprisa {

// How a run reaches the input of a system with more than one way (Linux:
// "x11" through XTest and XRecord, "uinput" through the kernel's devices).
struct InputOptions {
    std::optional<BackendKind> backend; // none: chosen from the session
    std::string backend_source;         // where the backend was named, for the log; empty: "--backend <name>"
    int screen_width = 0;               // 0: the display's size
    int screen_height = 0;
    std::string layout; // the keyboard layout uinput types with; empty: the compositor's keymap,
                        // else XKB_DEFAULT_LAYOUT, else "us"
    // The layout names recorded characters, so one that cannot be built is refused.
    bool records = false;
};

// The backends that --backend and config.ini's Backend= may name on the system
// this build targets, in the order the help lists them; none where the system
// has one way to play and record.
std::vector<BackendKind> selectable_backends();

// Chooses the backend of the system this build targets (main thread, once)
// and logs which one runs and why. Throws InputOptionError when the options
// cannot be served (a backend of another system, no desktop size).
Backend configure_input(const InputOptions& options);

// Whether playback on this system presses a key for a key name: a name of the
// synthesiser's vocabulary or a single character. Windows plays keys by their
// code, so there every name is playable.
bool playable_key_name(std::string_view name);

} // namespace reprisa
