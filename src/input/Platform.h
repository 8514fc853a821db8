#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace reprisa {

class InputSynthesizer;
class InputListener;
class DesktopView;

// How a run reaches the input of a system with more than one way (Linux:
// "x11" through XTest and XRecord, "uinput" through the kernel's devices).
struct InputOptions {
    std::string backend;        // empty: chosen from the session
    std::string backend_source; // where the backend was named, for the log; empty: "--backend <name>"
    int screen_width = 0;       // 0: the display's size
    int screen_height = 0;
    std::string layout; // the keyboard layout uinput types with; empty: the compositor's keymap,
                        // else XKB_DEFAULT_LAYOUT, else "us"
    // The layout names recorded characters, so one that cannot be built is refused.
    bool records = false;
};

// Chooses the backend before the factories below are called (main thread, once)
// and logs which one runs and why. Gives what is wrong as a usage error's
// text (an unknown backend, no desktop size), else an empty text.
std::string configure_input(const InputOptions& options);

// The input synthesiser of the system this build targets, on a display
// connection of its own. Throws when the display cannot be reached.
std::shared_ptr<InputSynthesizer> create_input_synthesizer();

// The desktop's size in pixels when it is known without making anything that
// plays (the uinput backend's size), for a program that only records: a
// virtual device made just to ask would be one more keyboard and mouse on the
// desktop. Empty where the synthesiser tells it.
std::optional<std::pair<int, int>> recording_desktop_size();

// Why the chosen backend's listener would hear nothing at all (the uinput
// backend without one readable keyboard or mouse), with what to do about it;
// else an empty text. Asked once before recording starts.
std::string recording_input_problem();

// The global input listener of the system this build targets; it reaches the
// display only when a listener starts.
std::shared_ptr<InputListener> create_input_listener();

// What plugins may look at on the desktop (windows, pixels) on a display
// connection of its own, opened when first used; a backend that sees neither
// gives a view that says so.
std::shared_ptr<DesktopView> create_desktop_view();

// Whether playback on this system presses a key for a key name: a name of the
// synthesiser's vocabulary or a single character. Windows plays keys by their
// code, so there every name is playable.
bool playable_key_name(std::string_view name);

} // namespace reprisa
