#pragma once

#include "input/InputSynthesizer.h"
#include "platform/windows/Win32Input.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Playback through the Windows input functions, in plain C++ without Qt, so
// that the same code runs in the program, against the recording fake and in
// the small test program under Wine.
namespace reprisa::win32 {

// What the synthesiser measures once, when it is made.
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

// Mouse moves go to the normalised absolute space of the primary screen, or,
// with several monitors, straight to pixels; keys go by virtual-key code; text
// goes through the clipboard and a synthesised Ctrl+V. Played from the
// runner's thread; the held input is also released from a second stop's
// thread, so it is guarded by held_mutex_.
class Win32Synthesizer final : public InputSynthesizer {
public:
    // Measures the screen (load_windows_screen).
    explicit Win32Synthesizer(std::shared_ptr<Win32Input> input);

    const WindowsScreen& screen() const { return screen_; }
    // Whether playback holds no key or button down.
    bool holds_nothing();

    int screen_width() override { return screen_.width; }
    int screen_height() override { return screen_.height; }
    int monitors() override { return screen_.numofmonitors; }
    bool integer_beside_fraction_is_fraction() const override { return true; }
    void move_to(int x, int y) override;
    void move_to_fraction_pixel(int x, int y) override;
    void button(MouseButton button, bool down) override;
    void scroll(int steps) override;
    // Windows plays keys by code only.
    void key(const std::string& name, bool down) override;
    bool plays_key_codes() const override { return true; }
    void key(const KeyStroke& stroke, bool down) override;
    void type_text(const std::string& utf8) override;
    bool pastes_text() const override { return true; }
    void release_all() override;
    void release_for_pause() override;
    void press_again() override;
    void release_from_any_thread() override { release_all(); }

private:
    void move_normalised(std::int64_t x, std::int64_t y);
    void press_key(std::uint8_t vk, std::uint32_t flags);

    std::shared_ptr<Win32Input> input_;
    WindowsScreen screen_;
    std::mutex held_mutex_;
    HeldInput held_; // guarded by held_mutex_
};

} // namespace reprisa::win32
