#pragma once

#include "input/InputSynthesizer.h"

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace reprisa::mac {

// The text that one keyboard event carries at most (UTF-16 units); longer
// texts go out in several events.
inline constexpr std::size_t kTextChunk = 20;

// Cuts UTF-16 text into pieces of at most `limit` units, never between the two
// halves of a surrogate pair.
std::vector<std::u16string> text_chunks(const std::u16string& text, std::size_t limit = kTextChunk);

// Input synthesis through Quartz events posted at the HID event tap.
// Positions are points of the main display's coordinate space, as the
// listener reports them, so fractions and recordings agree on Retina screens.
// Created on the main thread, then used by one runner thread at a time; no
// field is shared between threads.
class QuartzSynthesizer final : public InputSynthesizer {
public:
    // Reads the main display's bounds and the double-click interval once.
    QuartzSynthesizer();

    int screen_width() override { return width_; }
    int screen_height() override { return height_; }
    void move_to(int x, int y) override;
    void button(MouseButton button, bool down) override;
    void scroll(int steps) override;
    bool knows_key(const std::string& name) const override;
    void key(const std::string& name, bool down) override;
    void type_text(const std::string& utf8) override;
    void release_all() override;
    void release_for_pause() override;
    void press_again() override;

private:
    struct Point {
        double x = 0;
        double y = 0;
    };
    struct Press {
        std::chrono::steady_clock::time_point time{};
        Point at;
        int count = 0;
    };

    Point cursor();
    void post_button(MouseButton button, bool down, int count);
    void post_key(std::uint16_t code, bool down, const std::u16string& text);
    std::uint64_t held_flags() const;
    void release_held();

    int width_ = 0;
    int height_ = 0;
    std::chrono::duration<double> double_click_{0.5};
    // Where the last move put the cursor; until the first move, the system is
    // asked.
    bool moved_ = false;
    Point position_;
    unsigned held_buttons_ = 0; // bit per MouseButton
    Press last_press_[3];       // per MouseButton, for click counting
    int last_button_ = -1;      // the button pressed last
    // Keys the run holds: the code and the text the press carried. Characters
    // without an ANSI key share key 0, so their texts tell them apart.
    std::set<std::pair<std::uint16_t, std::u16string>> held_keys_;
    // What release_for_pause() set aside for press_again().
    unsigned paused_buttons_ = 0;
    std::set<std::pair<std::uint16_t, std::u16string>> paused_keys_;
};

} // namespace reprisa::mac
