#include "platform/x11/XTestSynthesizer.h"

#include "platform/x11/XConnectionLoss.h"

#include "input/KeyVocabulary.h"
#include "input/Platform.h"
#include "platform/x11/XKeyNames.h"
#include "Util/Log.h"
#include "Util/Utf8.h"

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <sys/uio.h>

namespace reprisa {
namespace {

// XCB looks the extension up once per connection and keeps it here.
xcb_extension_t xtest_extension = {"XTEST", 0};
constexpr std::uint8_t kFakeInput = 2;

// The XTEST FakeInput request; XCB fills in the first four bytes.
struct FakeInputRequest {
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    std::uint16_t length = 0;
    std::uint8_t type = 0;
    std::uint8_t detail = 0;
    std::uint16_t pad0 = 0;
    std::uint32_t delay = 0; // milliseconds; 0 acts at once
    std::uint32_t root = 0;
    std::uint32_t pad1[2] = {};
    std::int16_t root_x = 0;
    std::int16_t root_y = 0;
    std::uint32_t pad2 = 0;
    std::uint16_t pad3 = 0;
    std::uint8_t pad4 = 0;
    std::uint8_t device = 0;
};
static_assert(sizeof(FakeInputRequest) == 36);

constexpr unsigned kButtonUp = 4;
constexpr unsigned kButtonDown = 5;

unsigned x_button(MouseButton button) {
    switch (button) {
    case MouseButton::Left:
        return Button1;
    case MouseButton::Middle:
        return Button2;
    case MouseButton::Right:
        return Button3;
    }
    return Button1;
}

void send_fake_input(xcb_connection_t* connection, std::uint32_t root, int type, unsigned detail, int x, int y) {
    FakeInputRequest request;
    request.type = static_cast<std::uint8_t>(type);
    request.detail = static_cast<std::uint8_t>(detail);
    request.root = root;
    request.root_x = static_cast<std::int16_t>(std::clamp(x, -32768, 32767));
    request.root_y = static_cast<std::int16_t>(std::clamp(y, -32768, 32767));
    iovec parts[3] = {};
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    xcb_protocol_request_t info = {1, &xtest_extension, kFakeInput, 1};
    // XCB needs two free entries before the request's own.
    xcb_send_request(connection, 0, parts + 2, &info);
}

void set_bit(std::atomic<std::uint64_t>& word, unsigned bit, bool on) {
    if (on) {
        word.fetch_or(std::uint64_t{1} << bit);
    } else {
        word.fetch_and(~(std::uint64_t{1} << bit));
    }
}

} // namespace

XTestSynthesizer::XTestSynthesizer() {
    watch_for_lost_display();
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) {
        const char* name = std::getenv("DISPLAY");
        if (name == nullptr || *name == '\0') {
            throw Error("Cannot open display '': DISPLAY is not set; input can only be played in an X session");
        }
        throw Error(std::string("Cannot open display '") + name + "'");
    }
    display_name_ = DisplayString(display_);
    xcb_ = XGetXCBConnection(display_);
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(xcb_, &xtest_extension);
    if (xtest == nullptr || !xtest->present) {
        const std::string name = DisplayString(display_);
        XCloseDisplay(display_);
        throw Error("The X server of display '" + name + "' lacks the XTEST extension, so input cannot be played");
    }
    name_x_extension(xtest->major_opcode, "XTEST");
    int opcode, xkb_event, xkb_error;
    int xkb_major = XkbMajorVersion;
    int xkb_minor = XkbMinorVersion;
    has_xkb_ = XkbQueryExtension(display_, &opcode, &xkb_event, &xkb_error, &xkb_major, &xkb_minor);
    if (has_xkb_) {
        name_x_extension(opcode, "XKEYBOARD");
        // Map changes by other clients (a layout switch) must reach us; an
        // XKB client is not sent the core MappingNotify.
        xkb_event_ = xkb_event;
        constexpr unsigned map_parts = XkbKeySymsMask | XkbModifierMapMask;
        XkbSelectEventDetails(display_, XkbUseCoreKbd, XkbMapNotify, map_parts, map_parts);
        XkbSelectEventDetails(display_, XkbUseCoreKbd, XkbNewKeyboardNotify, XkbNKN_KeycodesMask, XkbNKN_KeycodesMask);
    }
    // Our key events must not be held back by a grab of another client.
    XTestGrabControl(display_, True);

    screen_ = DefaultScreen(display_);
    root_ = RootWindow(display_, screen_);
    width_ = DisplayWidth(display_, screen_);
    height_ = DisplayHeight(display_, screen_);

    XDisplayKeycodes(display_, &min_code_, &max_code_);
    modifier_of_code_.assign(256, 0);
    read_keyboard_map(min_code_, max_code_ - min_code_ + 1);
    read_modifier_map();
}

XTestSynthesizer::~XTestSynthesizer() {
    release_all();
    XCloseDisplay(display_);
}

void XTestSynthesizer::flush() {
    if (spares_unsent_) {
        const auto now = std::chrono::steady_clock::now();
        for (Spare& spare : spares_) {
            if (spare.unsent) {
                spare.unsent = false;
                spare.sent = now;
            }
        }
        spares_unsent_ = false;
    }
    if (xlib_pending_) {
        XFlush(display_);
        xlib_pending_ = false;
    } else {
        xcb_flush(xcb_);
    }
    // A write to a server that went away fails quietly in XCB; playing on
    // would only pretend.
    check_connection(display_);
}

// Xlib hands its buffer to XCB before XCB sends, so requests keep their order
// across the two.
void XTestSynthesizer::fake_input(int type, unsigned detail, int x, int y) {
    send_fake_input(xcb_, static_cast<std::uint32_t>(root_), type, detail, x, y);
}

void XTestSynthesizer::sync() {
    XSync(display_, False);
}

void XTestSynthesizer::move_to(int x, int y) {
    fake_input(MotionNotify, 0, x, y);
}

void XTestSynthesizer::button(MouseButton which, bool down) {
    const unsigned number = x_button(which);
    fake_input(down ? ButtonPress : ButtonRelease, number);
    pressed_buttons_.set(number, down);
    held_buttons_.store(static_cast<unsigned>(pressed_buttons_.to_ulong()));
}

void XTestSynthesizer::scroll(int steps) {
    const unsigned number = steps > 0 ? kButtonUp : kButtonDown;
    for (int i = 0; i < std::abs(steps); ++i) {
        fake_input(ButtonPress, number);
        fake_input(ButtonRelease, number);
    }
}

void XTestSynthesizer::send_key(KeyCode code, bool down) {
    fake_input(down ? KeyPress : KeyRelease, code);
    pressed_keys_.set(code, down);
    shifted_keys_.reset(code);
    set_bit(held_keys_[code / 64], code % 64, down);
}

void XTestSynthesizer::tap_key(KeyCode code, bool with_shift) {
    with_shift = with_shift && shift_code_ != 0;
    if (with_shift) {
        fake_input(KeyPress, shift_code_);
    }
    fake_input(KeyPress, code);
    fake_input(KeyRelease, code);
    if (with_shift) {
        fake_input(KeyRelease, shift_code_);
    }
}

bool XTestSynthesizer::knows_key(const std::string& name) const {
    return playable_key_name(name);
}

void XTestSynthesizer::key(const std::string& name, bool down) {
    std::optional<KeySym> keysym = keys::keysym_for_name(name);
    if (!keysym) {
        const std::u32string chars = utf8::decode(name);
        if (chars.size() == 1) {
            keysym = xkey::keysym_for_char(chars[0]);
        }
    }
    if (!keysym) {
        spdlog::warn("Unknown key name '{}'", name);
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= next_event_check_) {
        process_pending_events();
        next_event_check_ = now + kEventCheckInterval;
    }
    const Place* place = place_of(*keysym);

    if (!down) {
        // Release whatever key gives this keysym now; a spare code is never
        // rebound while it is held, so it still gives it.
        if (place != nullptr) {
            send_key(place->code, false);
        } else if (Spare* spare = spare_bound_to(*keysym)) {
            use_spare(*spare);
            send_key(spare->code, false);
        }
        return;
    }

    if (place == nullptr) {
        const KeyCode code = bind_spare(*keysym);
        if (code == 0) {
            spdlog::warn("No free key code to press the key '{}'", name);
            return;
        }
        send_key(code, true);
        return;
    }

    if (IsKeypadKey(*keysym) && place->index <= 1 && per_code_ >= 2 &&
        IsKeypadKey(row(place->code)[1 - place->index]) && has_xkb_ && numlock_mask_ != 0) {
        // A keypad key gives its second level (a digit) when Num Lock and
        // Shift differ, its first (Begin) when they agree. Shift may be held
        // by the script (a recording of Shift and a digit with Num Lock off),
        // so Num Lock is set just for the press to what gives the level wanted.
        const Mods mods = query_mods();
        const bool shifted = (mods.effective & ShiftMask) != 0;
        const bool locked = (mods.effective & numlock_mask_) != 0;
        const bool toggle = (locked != shifted) != (place->index == 1);
        if (toggle) {
            XkbLockModifiers(display_, XkbUseCoreKbd, numlock_mask_, locked ? 0 : numlock_mask_);
            xlib_pending_ = true;
        }
        send_key(place->code, true);
        if (toggle) {
            XkbLockModifiers(display_, XkbUseCoreKbd, numlock_mask_, locked ? numlock_mask_ : 0);
            xlib_pending_ = true;
        }
        return;
    }

    // Shift is added only when the keysym needs it and no Shift is held. Caps
    // Lock is left out on purpose: recordings name characters as if it were
    // off and record it as a key of its own.
    bool add_shift = false;
    if (place->index == 1 && (held_mods() & ShiftMask) == 0 && shift_code_ != 0) {
        add_shift = (query_mods().effective & ShiftMask) == 0;
    }
    if (add_shift) {
        fake_input(KeyPress, shift_code_);
    }
    send_key(place->code, true);
    if (add_shift) {
        fake_input(KeyRelease, shift_code_);
        shifted_keys_.set(place->code);
    }
}

void XTestSynthesizer::type_text(const std::string& utf8) {
    const std::u32string chars = utf8::decode(utf8);
    if (chars.empty()) {
        return;
    }
    process_pending_events();
    // The text must arrive as written, so Caps Lock is switched off while it is
    // typed and back on afterwards; the key events carry the state without it.
    const Mods mods = query_mods();
    const bool unlock = has_xkb_ && (mods.locked & LockMask) != 0;
    if (unlock) {
        XkbLockModifiers(display_, XkbUseCoreKbd, LockMask, 0);
        xlib_pending_ = true;
    }
    const bool shift = (mods.effective & ShiftMask) != 0;
    std::size_t skipped = 0;
    for (const char32_t c : chars) {
        const std::optional<KeySym> keysym = xkey::keysym_for_char(c);
        if (!keysym) {
            ++skipped;
            continue;
        }
        const Place* place = place_of(*keysym);
        if (place != nullptr && place->index == 1) {
            tap_key(place->code, !shift);
        } else if (place != nullptr && (!shift || shift_immune(place->code))) {
            tap_key(place->code, false);
        } else {
            // Not on the keyboard, or on a key whose plain level a held Shift
            // would change: a spare code carries the keysym on both levels.
            const KeyCode code = bind_spare(*keysym);
            if (code == 0) {
                ++skipped;
                continue;
            }
            tap_key(code, false);
        }
    }
    if (unlock) {
        XkbLockModifiers(display_, XkbUseCoreKbd, LockMask, LockMask);
        xlib_pending_ = true;
    }
    flush();
    if (skipped > 0) {
        spdlog::warn("{} character(s) of the text '{}' have no key and were not typed", skipped, utf8);
    }
}

// Ends with a round trip, so that a refused request is reported before the
// run ends (see XConnectionLoss.h).
bool XTestSynthesizer::is_modifier(KeyCode code) const {
    return code < modifier_of_code_.size() && modifier_of_code_[code] != 0;
}

void XTestSynthesizer::release_for_pause() {
    paused_keys_ |= pressed_keys_;
    paused_shifted_ |= shifted_keys_;
    paused_buttons_ |= pressed_buttons_;
    // Other keys before modifiers, so that no release reads as another key.
    for (const bool modifiers : {false, true}) {
        for (int code = 0; code < 256; ++code) {
            if (pressed_keys_.test(code) && is_modifier(static_cast<KeyCode>(code)) == modifiers) {
                send_key(static_cast<KeyCode>(code), false);
            }
        }
    }
    for (unsigned number = 0; number < pressed_buttons_.size(); ++number) {
        if (pressed_buttons_.test(number)) {
            fake_input(ButtonRelease, number);
        }
    }
    pressed_buttons_.reset();
    held_buttons_.store(0);
    sync();
}

void XTestSynthesizer::press_again() {
    if (paused_keys_.none() && paused_buttons_.none()) {
        return;
    }
    // Modifiers first: the keys pressed after them read as they did before,
    // and one that went down with a Shift of its own gets it again.
    const std::bitset<256> shifted = paused_shifted_;
    for (const bool modifiers : {true, false}) {
        for (int code = 0; code < 256; ++code) {
            if (!paused_keys_.test(code) || is_modifier(static_cast<KeyCode>(code)) != modifiers) {
                continue;
            }
            const bool add_shift = shifted.test(code) && (held_mods() & ShiftMask) == 0 && shift_code_ != 0;
            if (add_shift) {
                fake_input(KeyPress, shift_code_);
            }
            send_key(static_cast<KeyCode>(code), true);
            if (add_shift) {
                fake_input(KeyRelease, shift_code_);
                shifted_keys_.set(code);
            }
        }
    }
    for (unsigned number = 0; number < paused_buttons_.size(); ++number) {
        if (paused_buttons_.test(number)) {
            fake_input(ButtonPress, number);
            pressed_buttons_.set(number);
        }
    }
    held_buttons_.store(static_cast<unsigned>(pressed_buttons_.to_ulong()));
    paused_keys_.reset();
    paused_shifted_.reset();
    paused_buttons_.reset();
    flush();
}

void XTestSynthesizer::release_all() {
    paused_keys_.reset();
    paused_shifted_.reset();
    paused_buttons_.reset();
    for (int code = 0; code < 256; ++code) {
        if (pressed_keys_.test(code)) {
            fake_input(KeyRelease, code);
        }
    }
    pressed_keys_.reset();
    for (auto& word : held_keys_) {
        word.store(0);
    }
    for (unsigned number = 0; number < pressed_buttons_.size(); ++number) {
        if (pressed_buttons_.test(number)) {
            fake_input(ButtonRelease, number);
        }
    }
    pressed_buttons_.reset();
    held_buttons_.store(0);
    unbind_spares();
    flush();
    sync();
}

// XCB, unlike Xlib, may be used from any thread; this connection is the
// calling thread's alone anyway.
void XTestSynthesizer::release_from_any_thread() {
    xcb_connection_t* connection = xcb_connect(display_name_.c_str(), nullptr);
    if (xcb_connection_has_error(connection) == 0) {
        const auto root = static_cast<std::uint32_t>(root_);
        for (unsigned code = 0; code < 256; ++code) {
            if ((held_keys_[code / 64].load() >> (code % 64) & 1) != 0) {
                send_fake_input(connection, root, KeyRelease, code, 0, 0);
            }
        }
        const unsigned buttons = held_buttons_.load();
        for (unsigned number = 0; number < 8; ++number) {
            if ((buttons >> number & 1) != 0) {
                send_fake_input(connection, root, ButtonRelease, number, 0, 0);
            }
        }
        // A round trip: the server has them before the program ends.
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    xcb_disconnect(connection);
}

} // namespace reprisa
