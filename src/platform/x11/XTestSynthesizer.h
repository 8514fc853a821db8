#pragma once

#include "input/InputSynthesizer.h"

#include <array>
#include <atomic>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct _XDisplay;
struct xcb_connection_t;

namespace reprisa {

// Input synthesis through XTest on a display connection of its own.
// Created on the main thread, then used by one runner thread at a time; only
// the atomic copy of what is held is read by other threads. Xlib without XInitThreads is safe for a
// connection that only one thread uses at any moment.
//
// Characters that the keyboard map lacks are bound to spare key codes (codes
// without keysyms). Applications often look a key up only when they read its
// event, against the map of that moment, so a binding stays until its code is
// needed for another character, least recently used first, and never changes
// before kSpareGrace has passed since its last key event went out: a text
// with more distinct characters than spare codes waits for the oldest one.
// release_all() waits out the grace as well before it puts the map back.
class XTestSynthesizer final : public InputSynthesizer {
public:
    // Opens the display named by DISPLAY; throws when it cannot be opened or
    // lacks XTEST.
    XTestSynthesizer();
    ~XTestSynthesizer() override;

    static constexpr std::chrono::milliseconds kSpareGrace{200};
    XTestSynthesizer(const XTestSynthesizer&) = delete;
    XTestSynthesizer& operator=(const XTestSynthesizer&) = delete;

    int screen_width() override { return width_; }
    int screen_height() override { return height_; }
    void move_to(int x, int y) override;
    void button(MouseButton button, bool down) override;
    void scroll(int steps) override;
    void key(const std::string& name, bool down) override;
    bool knows_key(const std::string& name) const override;
    void type_text(const std::string& utf8) override;
    void release_all() override;
    void release_for_pause() override;
    void press_again() override;
    // Through a connection of its own.
    void release_from_any_thread() override;
    void flush() override;
    // Waits until the server has handled every request sent so far.
    void sync() override;

private:
    using KeySym = unsigned long;
    using KeyCode = unsigned char;

    // Where a keysym sits in the map: its key code and index in the first
    // group (0 plain, 1 with Shift).
    struct Place {
        KeyCode code;
        int index;
    };
    struct Spare {
        KeyCode code;
        KeySym keysym = 0; // 0: unbound
        std::uint64_t last_use = 0;
        // When its last key event was flushed to the server; `unsent` while
        // that event still waits in our buffer.
        std::chrono::steady_clock::time_point sent{};
        bool unsent = false;
    };
    struct Mods {
        unsigned effective = 0;
        unsigned locked = 0;
    };

    void read_keyboard_map(int first, int count);
    void read_modifier_map();
    void rebuild_places();
    void process_pending_events();
    bool is_spare(KeyCode code) const;
    const Place* place_of(KeySym keysym) const;
    Spare* spare_bound_to(KeySym keysym);
    KeyCode bind_spare(KeySym keysym);
    void use_spare(Spare& spare);
    // Sends what waits and sleeps until the spare's last key event is
    // kSpareGrace old.
    void wait_out_grace(const Spare& spare);
    void unbind_spares();
    Mods query_mods();
    unsigned held_mods() const;
    bool shift_immune(KeyCode code) const;
    bool is_modifier(KeyCode code) const;
    const KeySym* row(KeyCode code) const;
    KeySym* row(KeyCode code);
    void fake_input(int type, unsigned detail, int x = 0, int y = 0);
    void send_key(KeyCode code, bool down);
    void tap_key(KeyCode code, bool with_shift);

    _XDisplay* display_ = nullptr;
    // The same connection seen through XCB: input goes out this way, since an
    // XCB flush costs half the system calls of an Xlib one.
    xcb_connection_t* xcb_ = nullptr;
    bool xlib_pending_ = false; // Xlib requests may wait in Xlib's own buffer
    unsigned long root_ = 0;
    int screen_ = 0;
    int width_ = 0;
    int height_ = 0;
    bool has_xkb_ = false;
    int xkb_event_ = -1; // first event number of XKB, when the server has it

    int min_code_ = 0;
    int max_code_ = 0;
    int per_code_ = 0;
    std::vector<KeySym> map_;                  // the core keyboard map as last read, per_code_ keysyms per code
    std::unordered_map<KeySym, Place> places_; // keysym -> first key giving it; spare codes left out
    std::vector<unsigned> modifier_of_code_;   // modifier mask of each code, indexed by code
    KeyCode shift_code_ = 0;
    unsigned numlock_mask_ = 0;
    int dirty_first_ = -1; // key codes whose mapping changed since the last read
    int dirty_last_ = -1;
    bool modifiers_dirty_ = false;
    // Looking for map changes costs a system call, so key() does it at most
    // this often; type_text() always does.
    static constexpr std::chrono::milliseconds kEventCheckInterval{2};
    std::chrono::steady_clock::time_point next_event_check_{};

    std::vector<Spare> spares_;
    std::uint64_t use_clock_ = 0;
    bool spares_unsent_ = false; // some spare's key event waits in our buffer

    std::bitset<256> pressed_keys_; // codes this synthesiser pressed and has not released
    std::bitset<8> pressed_buttons_;
    // Keys pressed with a Shift added just for their press ("A" with no Shift held).
    std::bitset<256> shifted_keys_;
    // What release_for_pause() set aside for press_again().
    std::bitset<256> paused_keys_;
    std::bitset<256> paused_shifted_;
    std::bitset<8> paused_buttons_;
    // The same two for release_from_any_thread(), and the display's name.
    std::array<std::atomic<std::uint64_t>, 4> held_keys_{};
    std::atomic<unsigned> held_buttons_{0};
    std::string display_name_;
};

} // namespace reprisa
