#pragma once

#include "Util/Json.h"
#include "platform/windows/Win32Input.h"

#include <cstdint>
#include <string>
#include <vector>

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

// The keys and mouse buttons that playback pressed and has not released, so
// that a run cut short (the stop key, a signal, an error) leaves nothing held.
// Owned by the thread that plays.
class HeldInput {
public:
    // Key and button calls as playback makes them; a key is known by its
    // virtual-key code, as the system keeps its state.
    void key(std::uint8_t vk, std::uint32_t flags);
    void button(std::uint32_t flags);

    // Releases everything still held, the newest press first, with the calls
    // playback makes for a release; afterwards nothing is held.
    void release_all(Win32Input& input);
    bool empty() const { return held_.empty(); }
    // A pause holds nothing down: releases everything, as release_all(), and
    // sets it aside; press_again() presses it in the order it went down.
    // release_all() forgets what was set aside.
    void release_for_pause(Win32Input& input);
    void press_again(Win32Input& input);

private:
    struct Press {
        bool is_key;
        std::uint32_t code;          // the virtual key, or the button's release flag
        std::uint32_t release_flags; // for keyboard releases
    };
    void forget(bool is_key, std::uint32_t code);

    std::vector<Press> held_;   // oldest first
    std::vector<Press> paused_; // oldest first
    void release(std::vector<Press> held, Win32Input& input);
};

// Synthesises the action of an event (its wait is the caller's) and notes in
// `held` what stays pressed. Every check comes before the first call: an
// invalid position or action throws reprisa::Error and nothing is
// synthesised. Gives the WARNING line for an action type without an action,
// or an empty text.
std::string play_windows_action(const Json& event_type, const Json& action_type, const Json& action,
                                const WindowsScreen& screen, Win32Input& input, HeldInput& held);

} // namespace reprisa::win32
