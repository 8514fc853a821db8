#include "support/TestSupport.h"

#include "input/Platform.h"
#include "x11/X11Backend.h"
#include "platform/x11/XKeyNames.h"
#include "platform/x11/XTestSynthesizer.h"
#include "Util/Log.h"

#include <gtest/gtest.h>

#include "XTestWindow.h"

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <memory>

using reprisa::MouseButton;
using reprisa::XTestSynthesizer;
using reprisa::test::SeenEvent;
using reprisa::test::XTestWindow;

namespace {

class Synthesizer : public ::testing::Test {
protected:
    // Xvfb resets itself, keyboard state and all, when its last client leaves,
    // and refuses connections meanwhile; one connection kept open prevents that.
    static void SetUpTestSuite() { keep_server = XOpenDisplay(nullptr); }
    static void TearDownTestSuite() {
        if (keep_server != nullptr) {
            XCloseDisplay(keep_server);
            keep_server = nullptr;
        }
    }
    static inline Display* keep_server = nullptr;

    void SetUp() override {
        window = std::make_unique<XTestWindow>();
        synth = std::make_unique<XTestSynthesizer>();
    }
    void TearDown() override {
        synth.reset();
        window.reset();
    }

    std::vector<SeenEvent> seen() {
        synth->sync();
        return window->take();
    }

    static std::vector<SeenEvent> presses(const std::vector<SeenEvent>& events) {
        std::vector<SeenEvent> out;
        for (const auto& e : events) {
            if (e.type == KeyPress) {
                out.push_back(e);
            }
        }
        return out;
    }

    KeyCode code_of(KeySym keysym) const { return XKeysymToKeycode(window->display(), keysym); }

    bool caps_locked() const {
        XkbStateRec state;
        XkbGetState(window->display(), XkbUseCoreKbd, &state);
        return (state.locked_mods & LockMask) != 0;
    }

    std::vector<KeySym> keyboard_map() const {
        int min = 0, max = 0, per = 0;
        XDisplayKeycodes(window->display(), &min, &max);
        KeySym* syms = XGetKeyboardMapping(window->display(), static_cast<KeyCode>(min), max - min + 1, &per);
        std::vector<KeySym> map(syms, syms + static_cast<std::size_t>(max - min + 1) * per);
        XFree(syms);
        return map;
    }

    std::unique_ptr<XTestWindow> window;
    std::unique_ptr<XTestSynthesizer> synth;
};

TEST_F(Synthesizer, MeasuresTheScreenAndPutsTheCursorWhereAsked) {
    EXPECT_EQ(synth->screen_width(), 1920);
    EXPECT_EQ(synth->screen_height(), 1080);
    struct Case {
        int x, y, want_x, want_y;
    };
    // Positions off the screen end at its edge.
    for (const Case c : {Case{960, 540, 960, 540}, Case{0, 0, 0, 0}, Case{1919, 1079, 1919, 1079},
                         Case{123, 987, 123, 987}, Case{5000, -20, 1919, 0}}) {
        synth->move_to(c.x, c.y);
        synth->sync();
        int x = -1, y = -1;
        window->pointer_state(&x, &y);
        EXPECT_EQ(x, c.want_x) << c.x << "," << c.y;
        EXPECT_EQ(y, c.want_y) << c.x << "," << c.y;
    }
}

TEST_F(Synthesizer, ButtonsAndWheelReachTheWindowWhereTheCursorIs) {
    synth->move_to(300, 400);
    synth->button(MouseButton::Left, true);
    synth->button(MouseButton::Left, false);
    synth->button(MouseButton::Right, true);
    synth->button(MouseButton::Right, false);
    synth->button(MouseButton::Middle, true);
    synth->button(MouseButton::Middle, false);
    synth->scroll(1);
    synth->scroll(-1);
    synth->scroll(2);

    std::vector<std::pair<int, unsigned>> got;
    for (const auto& e : seen()) {
        got.emplace_back(e.type, e.code);
        EXPECT_EQ(e.x, 300);
        EXPECT_EQ(e.y, 400);
    }
    const std::vector<std::pair<int, unsigned>> want = {
        {ButtonPress, 1},   {ButtonRelease, 1}, {ButtonPress, 3},   {ButtonRelease, 3}, {ButtonPress, 2},
        {ButtonRelease, 2}, {ButtonPress, 4},   {ButtonRelease, 4}, {ButtonPress, 5},   {ButtonRelease, 5},
        {ButtonPress, 4},   {ButtonRelease, 4}, {ButtonPress, 4},   {ButtonRelease, 4},
    };
    EXPECT_EQ(got, want);
}

TEST_F(Synthesizer, NamedKeysGiveTheirKeysyms) {
    struct Case {
        const char* name;
        KeySym want;
    };
    // In this order the lock keys toggle on and off again, and the keypad
    // digits are played once with Num Lock on and once with it off.
    const Case cases[] = {
        {"shift", XK_Shift_L},
        {"shift_l", XK_Shift_L},
        {"shift_r", XK_Shift_R},
        {"shiftright", XK_Shift_R},
        {"ctrl", XK_Control_L},
        {"ctrl_l", XK_Control_L},
        {"ctrl_r", XK_Control_R},
        {"ctrlright", XK_Control_R},
        {"alt", XK_Alt_L},
        {"alt_l", XK_Alt_L},
        {"alt_r", XK_Alt_R},
        {"altright", XK_Alt_R},
        {"alt_gr", XK_ISO_Level3_Shift},
        {"cmd", XK_Super_L},
        {"cmd_l", XK_Super_L},
        {"cmd_r", XK_Super_R},
        {"win", XK_Super_L},
        {"enter", XK_Return},
        {"esc", XK_Escape},
        {"tab", XK_Tab},
        {"space", XK_space},
        {"backspace", XK_BackSpace},
        {"delete", XK_Delete},
        {"insert", XK_Insert},
        {"home", XK_Home},
        {"end", XK_End},
        {"page_up", XK_Prior},
        {"pageup", XK_Prior},
        {"page_down", XK_Next},
        {"pagedown", XK_Next},
        {"up", XK_Up},
        {"down", XK_Down},
        {"left", XK_Left},
        {"right", XK_Right},
        {"f1", XK_F1},
        {"f12", XK_F12},
        {"F5", XK_F5},
        {"f13", XK_F13}, // not on this keyboard: a spare code
        {"f24", XK_F24},
        {"num_lock", XK_Num_Lock},
        {"num5", XK_KP_5},
        {"numlock", XK_Num_Lock},
        {"num5", XK_KP_5},
        {"num0", XK_KP_0},
        {"caps_lock", XK_Caps_Lock},
        {"capslock", XK_Caps_Lock},
        {"scroll_lock", XK_Scroll_Lock},
        {"print_screen", XK_Print},
        {"printscreen", XK_Print},
        {"pause", XK_Pause},
        {"menu", XK_Menu},
        {"media_play_pause", XF86XK_AudioPlay},
        {"media_volume_mute", XF86XK_AudioMute},
        {"media_volume_down", XF86XK_AudioLowerVolume},
        {"media_volume_up", XF86XK_AudioRaiseVolume},
        {"media_previous", XF86XK_AudioPrev},
        {"media_next", XF86XK_AudioNext},
    };
    for (const Case& c : cases) {
        synth->key(c.name, true);
        synth->key(c.name, false);
        const auto events = seen();
        const auto pressed = presses(events);
        ASSERT_FALSE(pressed.empty()) << c.name;
        const SeenEvent& last = pressed.back();
        EXPECT_EQ(last.keysym, c.want) << c.name << " gave " << XKeysymToString(last.keysym);
        EXPECT_EQ(events.back().type, KeyRelease) << c.name;
        EXPECT_EQ(events.back().code, last.code) << c.name;
    }
    EXPECT_FALSE(caps_locked());
}

TEST_F(Synthesizer, CharacterNamesTypeTheirCharacter) {
    struct Case {
        const char* name;
        const char* want;
        bool shift_added;
    };
    for (const Case c : {Case{"a", "a", false}, Case{"A", "A", true}, Case{"1", "1", false}, Case{"!", "!", true},
                         Case{" ", " ", false}, Case{"é", "é", false}, Case{"中", "中", false}}) {
        synth->key(c.name, true);
        synth->key(c.name, false);
        const auto events = seen();
        EXPECT_EQ(XTestWindow::typed(events), c.want) << c.name;
        const auto pressed = presses(events);
        ASSERT_FALSE(pressed.empty()) << c.name;
        EXPECT_EQ(pressed.front().keysym == XK_Shift_L, c.shift_added) << c.name;
        EXPECT_FALSE(window->key_is_down(code_of(XK_Shift_L))) << c.name;
    }
}

TEST_F(Synthesizer, RecordingWithShiftHeldTypesBackOneCapital) {
    // What the recorder writes for Shift+a.
    synth->key("shift", true);
    synth->key("A", true);
    synth->key("A", false);
    synth->key("shift", false);
    const auto events = seen();
    EXPECT_EQ(XTestWindow::typed(events), "A");
    std::size_t shift_presses = 0;
    for (const auto& e : presses(events)) {
        shift_presses += e.keysym == XK_Shift_L ? 1 : 0;
    }
    EXPECT_EQ(shift_presses, 1u);
}

TEST_F(Synthesizer, ACapitalAfterShiftWasReleasedStillGetsShift) {
    synth->key("shift", true);
    synth->key("shift", false);
    synth->key("A", true);
    synth->key("A", false);
    synth->key("ctrl", true);
    synth->key("ctrl", false);
    synth->key("B", true);
    synth->key("B", false);
    EXPECT_EQ(XTestWindow::typed(seen()), "AB");
    EXPECT_FALSE(window->key_is_down(code_of(XK_Shift_L)));
}

TEST_F(Synthesizer, RecordingWithCapsLockOnTypesBackWhatTheUserSaw) {
    // Recordings name the unshifted character and Caps Lock as its own key.
    synth->key("capslock", true);
    synth->key("capslock", false);
    synth->key("a", true);
    synth->key("a", false);
    synth->key("capslock", true);
    synth->key("capslock", false);
    EXPECT_EQ(XTestWindow::typed(seen()), "A");
    EXPECT_FALSE(caps_locked());
}

TEST_F(Synthesizer, TypedTextArrivesWhole) {
    for (const char* text :
         {"héllo 中文 Ω", "Hello, World! ~@#$%^&*()_+{}|:\"<>?", "abc\tdef", "ÆØÅ æøå ß ñ € ☃ 😀 日本語"}) {
        synth->type_text(text);
        const std::string got = XTestWindow::typed(seen());
        std::string want = text;
        std::erase(want, '\t'); // Tab types no character in the window's decoding
        EXPECT_EQ(got, want);
    }
}

TEST_F(Synthesizer, TypedTextIgnoresCapsLockAndHeldShift) {
    synth->key("caps_lock", true);
    synth->key("caps_lock", false);
    synth->sync();
    ASSERT_TRUE(caps_locked());
    synth->type_text("Hello World é Ω 1!");
    EXPECT_EQ(XTestWindow::typed(seen()), "Hello World é Ω 1!");
    EXPECT_TRUE(caps_locked()) << "Caps Lock is put back after the text";
    synth->key("caps_lock", true);
    synth->key("caps_lock", false);

    synth->key("shift", true);
    synth->type_text("aB1!é");
    synth->key("shift", false);
    EXPECT_EQ(XTestWindow::typed(seen()), "aB1!é");
}

TEST_F(Synthesizer, MoreCharactersThanSpareCodesStillArrive) {
    // Far more distinct characters than free key codes: the oldest bindings
    // are reused, each arriving right while it is bound.
    std::string want;
    for (char32_t c = U'一'; c < U'一' + 80; ++c) {
        const std::string one = reprisa::test::utf8_of_keysym(0x1000000 + c);
        synth->type_text(one);
        EXPECT_EQ(XTestWindow::typed(seen()), one);
    }
}

TEST_F(Synthesizer, BindingsLastUntilReleaseAllPutsTheMapBack) {
    const auto before = keyboard_map();
    synth->type_text("中文 Ω");
    synth->key("f20", true);
    synth->key("f20", false);
    synth->sync();
    EXPECT_NE(keyboard_map(), before);
    // An application that reads the map only now still decodes every key.
    EXPECT_EQ(XTestWindow::typed(window->take()), "中文 Ω");
    synth->release_all();
    synth->sync();
    EXPECT_EQ(keyboard_map(), before);
}

TEST_F(Synthesizer, ReleaseAllReleasesHeldKeysAndButtons) {
    synth->key("ctrl", true);
    synth->key("中", true);
    synth->button(MouseButton::Left, true);
    synth->button(MouseButton::Right, true);
    synth->sync();
    const unsigned held = window->pointer_state();
    EXPECT_EQ(held & (ControlMask | Button1Mask | Button3Mask), unsigned(ControlMask | Button1Mask | Button3Mask));
    EXPECT_TRUE(window->key_is_down(code_of(XK_Control_L)));

    synth->release_all();
    synth->sync();
    EXPECT_EQ(window->pointer_state() & (ControlMask | Button1Mask | Button3Mask), 0u);
    char keys[32];
    XQueryKeymap(window->display(), keys);
    for (char byte : keys) {
        EXPECT_EQ(byte, 0);
    }
    // Releasing twice sends nothing more.
    window->take();
    synth->release_all();
    EXPECT_TRUE(seen().empty());
}

TEST_F(Synthesizer, UnknownNamesWarnAndSendNothing) {
    auto log = reprisa::test::capture_log();
    for (const char* name : {"no_such_key", "ab", "f25", "", "shift_x"}) {
        synth->key(name, true);
        synth->key(name, false);
        EXPECT_EQ(log->count(std::string("WARNING Unknown key name '") + name + "'"), 2u) << name;
    }
    EXPECT_TRUE(seen().empty());
}

TEST_F(Synthesizer, FollowsMapChangesByOtherClients) {
    const KeyCode q = code_of(XK_q);
    KeySym udiaeresis[2] = {XK_udiaeresis, XK_Udiaeresis};
    XChangeKeyboardMapping(window->display(), q, 2, udiaeresis, 1);
    XSync(window->display(), False);
    synth->sync(); // the change notice is queued on the synthesiser's connection
    synth->type_text("üÜq");
    const auto events = seen();
    KeySym qsyms[4] = {XK_q, XK_Q, XK_q, XK_Q};
    XChangeKeyboardMapping(window->display(), q, 4, qsyms, 1);
    XSync(window->display(), False);

    EXPECT_EQ(XTestWindow::typed(events), "üÜq");
    const auto pressed = presses(events);
    ASSERT_GE(pressed.size(), 2u);
    EXPECT_EQ(pressed.front().code, q);
}

TEST(SynthesizerWithoutDisplay, SaysWhichDisplayFailed) {
    const std::string saved = std::getenv("DISPLAY");
    struct Case {
        const char* display; // nullptr: unset
        const char* message;
    };
    for (const Case c : {Case{":4242", "Cannot open display ':4242'"},
                         Case{nullptr, "Cannot open display '': DISPLAY is not set; input can only be played in an "
                                       "X session"}}) {
        if (c.display != nullptr) {
            setenv("DISPLAY", c.display, 1);
        } else {
            unsetenv("DISPLAY");
        }
        try {
            reprisa::test::x11_backend().create_input_synthesizer();
            ADD_FAILURE() << "no error";
        } catch (const reprisa::Error& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
    setenv("DISPLAY", saved.c_str(), 1);
}

} // namespace
