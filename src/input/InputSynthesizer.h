#pragma once

#include <string>

namespace reprisa {

enum class MouseButton { Left, Right, Middle };

// What playback needs of the platform to make input. Used from one thread at a
// time (the runner that plays); each call reaches the system before it returns.
class InputSynthesizer {
public:
    virtual ~InputSynthesizer() = default;

    virtual int screen_width() = 0;
    virtual int screen_height() = 0;
    virtual void move_to(int x, int y) = 0;
    virtual void button(MouseButton button, bool down) = 0;
    // +1 is one step up, -1 one step down.
    virtual void scroll(int steps) = 0;
    // Presses or releases a key named in the recorder's vocabulary; an unknown
    // name is logged as a WARNING and ignored.
    virtual void key(const std::string& name, bool down) = 0;
    virtual void type_text(const std::string& utf8) = 0;
    // Releases what a run left pressed and puts back any borrowed key codes.
    virtual void release_all() = 0;
};

} // namespace reprisa
