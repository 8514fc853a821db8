#pragma once

#include <cstdint>
#include <string>

namespace reprisa {

enum class MouseButton { Left, Right, Middle };

// A key as a script stores it: the name, and where the recording system gave
// them, its key code and extended flag (Windows' virtual-key code).
struct KeyStroke {
    std::string name;
    std::uint8_t code = 0;
    bool extended = false;
};

// What playback needs of the platform to make input. Used from one thread at a
// time (the runner that plays). Input may wait in a buffer until flush(), so
// that events played without a delay between them go out together; the runner
// flushes before every wait, before plugin code runs and when it ends.
class InputSynthesizer {
public:
    virtual ~InputSynthesizer() = default;

    virtual int screen_width() = 0;
    virtual int screen_height() = 0;
    // A position in pixels of the desktop.
    virtual void move_to(int x, int y) = 0;
    // A position that the script gives as fractions of the primary screen,
    // as the pixel they name. A system with a normalised space of the primary
    // screen (Windows) places it there even when it has several monitors.
    virtual void move_to_fraction_pixel(int x, int y) { move_to(x, y); }
    // How many monitors make the desktop, as measured when the synthesiser was made.
    virtual int monitors() { return 1; }
    // Whether an integer beside a non-integer number in a position counts as
    // a fraction too (Windows), rather than as a pixel.
    virtual bool integer_beside_fraction_is_fraction() const { return false; }
    virtual void button(MouseButton button, bool down) = 0;
    // +1 is one step up, -1 one step down.
    virtual void scroll(int steps) = 0;
    // Presses or releases a key named in the recorder's vocabulary; an unknown
    // name is logged as a WARNING and ignored.
    virtual void key(const std::string& name, bool down) = 0;
    // Whether keys play by their recorded code and extended flag (Windows);
    // playback then calls key(KeyStroke) with a code it checked, and a key
    // without a code cannot play.
    virtual bool plays_key_codes() const { return false; }
    virtual void key(const KeyStroke& stroke, bool down) { key(stroke.name, down); }
    // Whether key() presses something for a name: the rule that the checker
    // applies too (playable_key_name), so both judge a script alike.
    virtual bool knows_key(const std::string& /*name*/) const { return true; }
    virtual void type_text(const std::string& utf8) = 0;
    // Whether type_text pastes (Windows: the clipboard and Ctrl+V): a text is
    // then given whole, in one call, even when empty, since each call is a
    // paste of its own.
    virtual bool pastes_text() const { return false; }
    // Releases what a run left pressed and puts back any borrowed key codes;
    // also forgets what release_for_pause() set aside.
    virtual void release_all() = 0;
    // A pause holds nothing down: releases every key and button that playback
    // holds, newest first, and sets them aside for press_again(), which
    // presses them in the order they went down. Borrowed key codes stay. The
    // default releases for good.
    virtual void release_for_pause() { release_all(); }
    virtual void press_again() {}
    // Releases the keys and buttons that playback pressed, from any thread,
    // while the thread that plays may be stuck in the middle of a call: for a
    // program that ends right after. Borrowed key codes stay as they are.
    virtual void release_from_any_thread() {}
    // Sends the input that waits in the buffer.
    virtual void flush() {}
    // Sends it and waits until the system has handled it, so that every
    // observer of the input has it before a wait begins.
    virtual void sync() { flush(); }
};

} // namespace reprisa
