#pragma once

#include "Util/Json.h"
#include "input/Win32Input.h"

#include <cstdint>
#include <string>

// The choice of Windows calls for one event, in plain C++ without Qt, so that
// the same code runs in the program, against the recording fake and in the
// small test program under Wine.
namespace reprisa::win32 {

// What the backend measures once at load.
struct WindowsScreen {
    int width = 0;
    int height = 0;
    int numofmonitors = 1;
};

// Makes the process DPI-aware, then reads the monitor count, the width and the height, in this order.
WindowsScreen load_windows_screen(Win32Input& input);

// The normalised absolute coordinate (0..65536 across the side) that the
// system maps back onto `pixel`: the smallest value whose scaled pixel is not
// below it, so that every pixel of the screen is reached.
std::int64_t normalised_coordinate(std::int64_t pixel, int screen_side);

// Synthesises the action of an event (its wait is the caller's). Every check
// comes before the first call: an invalid position or action throws
// reprisa::Error and nothing is synthesised. Gives the WARNING line for an
// action type without an action, or an empty text.
std::string play_windows_action(const Json& event_type, const Json& action_type, const Json& action,
                                const WindowsScreen& screen, Win32Input& input);

} // namespace reprisa::win32
