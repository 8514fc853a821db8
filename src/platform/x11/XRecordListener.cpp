#include "platform/x11/XRecordListener.h"

#include "platform/Platform.h"
#include "Util/Log.h"

#include <bitset>
#include <condition_variable>
#include <thread>
#include <unordered_map>
#include <utility>

// The X headers define macros (None, Bool, Status...) that clash with C++ names,
// so they come last.
#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

namespace reprisa {
namespace {

std::string shown_name(const std::string& display_name) {
    return XDisplayName(display_name.empty() ? nullptr : display_name.c_str());
}

Display* open_display(const std::string& display_name) {
    Display* display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
    if (display == nullptr) {
        throw Error("Cannot open display '" + shown_name(display_name) +
                    "' to record input; is an X server running and DISPLAY set?");
    }
    return display;
}

// Names in the vocabulary that the synthesiser plays.
const std::unordered_map<KeySym, std::string>& special_names() {
    static const std::unordered_map<KeySym, std::string> names = [] {
        std::unordered_map<KeySym, std::string> table = {
            {XK_Shift_L, "shift"},
            {XK_Shift_R, "shift_r"},
            {XK_Control_L, "ctrl"},
            {XK_Control_R, "ctrl_r"},
            {XK_Alt_L, "alt"},
            {XK_Alt_R, "alt_r"},
            {XK_ISO_Level3_Shift, "alt_gr"},
            {XK_Mode_switch, "alt_gr"},
            {XK_Super_L, "cmd"},
            {XK_Super_R, "cmd_r"},
            {XK_Return, "enter"},
            {XK_KP_Enter, "enter"},
            {XK_Escape, "esc"},
            {XK_Tab, "tab"},
            {XK_ISO_Left_Tab, "tab"},
            {XK_space, "space"},
            {XK_BackSpace, "backspace"},
            {XK_Delete, "delete"},
            {XK_Insert, "insert"},
            {XK_Home, "home"},
            {XK_End, "end"},
            {XK_Prior, "page_up"},
            {XK_Next, "page_down"},
            {XK_Up, "up"},
            {XK_Down, "down"},
            {XK_Left, "left"},
            {XK_Right, "right"},
            {XK_Caps_Lock, "caps_lock"},
            {XK_Num_Lock, "num_lock"},
            {XK_Scroll_Lock, "scroll_lock"},
            {XK_Print, "print_screen"},
            {XK_Pause, "pause"},
            {XK_Menu, "menu"},
            {XF86XK_AudioPlay, "media_play_pause"},
            {XF86XK_AudioRaiseVolume, "media_volume_up"},
            {XF86XK_AudioLowerVolume, "media_volume_down"},
            {XF86XK_AudioMute, "media_volume_mute"},
            {XF86XK_AudioNext, "media_next"},
            {XF86XK_AudioPrev, "media_previous"},
        };
        for (int i = 0; i < 24; ++i) {
            table.emplace(XK_F1 + i, "f" + std::to_string(i + 1));
        }
        return table;
    }();
    return names;
}

bool is_keypad_digit(KeySym keysym) {
    return keysym >= XK_KP_0 && keysym <= XK_KP_9;
}

// The text a keysym types, or nothing for control characters and keysyms
// without one (dead keys, unknown function keys).
std::optional<std::string> character_of(KeySym keysym) {
    char buffer[8] = {};
    const int size = xkb_keysym_to_utf8(static_cast<xkb_keysym_t>(keysym), buffer, sizeof buffer);
    if (size <= 1) {
        return std::nullopt;
    }
    const auto first = static_cast<unsigned char>(buffer[0]);
    if (first < 0x20 || first == 0x7f) {
        return std::nullopt;
    }
    return std::string(buffer);
}

} // namespace

// One RECORD context for a range of device events, its data connection and the
// thread that blocks in it. The control connection is used only by the thread
// that starts and stops the channel.
class XRecordListener::Channel {
public:
    Channel(const std::string& display_name, int first_event, int last_event) {
        control_ = open_display(display_name);
        int major = 0;
        int minor = 0;
        if (!XRecordQueryVersion(control_, &major, &minor)) {
            close_displays();
            throw Error("The X display '" + shown_name(display_name) +
                        "' offers no RECORD extension, so input cannot be recorded; start the server with "
                        "'+extension RECORD'");
        }
        XRecordRange* range = XRecordAllocRange();
        if (range == nullptr) {
            close_displays();
            throw Error("Out of memory while preparing to record input");
        }
        range->device_events.first = static_cast<unsigned char>(first_event);
        range->device_events.last = static_cast<unsigned char>(last_event);
        XRecordClientSpec clients = XRecordAllClients;
        context_ = XRecordCreateContext(control_, 0, &clients, 1, &range, 1);
        XFree(range);
        XSync(control_, False);
        if (context_ == 0) {
            close_displays();
            throw Error("The X display '" + shown_name(display_name) + "' refused a RECORD context");
        }
        try {
            data_ = open_display(display_name);
        } catch (...) {
            XRecordFreeContext(control_, context_);
            close_displays();
            throw;
        }
    }

    virtual ~Channel() {
        stop();
        if (context_ != 0) {
            XRecordFreeContext(control_, context_);
        }
        close_displays();
    }

    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    void start() {
        thread_ = std::thread([this] { run(); });
        std::unique_lock lock(mutex_);
        started_cv_.wait(lock, [this] { return recording_ || ended_; });
        if (!recording_) {
            lock.unlock();
            thread_.join();
            throw Error("The X server did not start recording input");
        }
    }

    void stop() {
        if (!thread_.joinable()) {
            return;
        }
        // Ends the blocking XRecordEnableContext on the data connection.
        XRecordDisableContext(control_, context_);
        XSync(control_, False);
        thread_.join();
    }

protected:
    virtual void handle(const xEvent& event) = 0;

private:
    void run() {
        const Status enabled =
            XRecordEnableContext(data_, context_, &Channel::intercept, reinterpret_cast<XPointer>(this));
        if (!enabled) {
            spdlog::error("The X server refused to record input");
        }
        std::lock_guard lock(mutex_);
        ended_ = true;
        started_cv_.notify_all();
    }

    static void intercept(XPointer closure, XRecordInterceptData* data) {
        auto* channel = reinterpret_cast<Channel*>(closure);
        if (data->category == XRecordFromServer && data->data_len * 4 >= sizeof(xEvent)) {
            channel->handle(*reinterpret_cast<const xEvent*>(data->data));
        } else if (data->category == XRecordStartOfData) {
            std::lock_guard lock(channel->mutex_);
            channel->recording_ = true;
            channel->started_cv_.notify_all();
        }
        XRecordFreeData(data);
    }

    void close_displays() {
        if (data_ != nullptr) {
            XCloseDisplay(data_);
            data_ = nullptr;
        }
        if (control_ != nullptr) {
            XCloseDisplay(control_);
            control_ = nullptr;
        }
    }

    Display* control_ = nullptr;
    Display* data_ = nullptr; // the listener thread's only
    XRecordContext context_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable started_cv_;
    bool recording_ = false; // guarded by mutex_
    bool ended_ = false;     // guarded by mutex_
};

namespace {

class MouseChannel : public XRecordListener::Channel {
public:
    MouseChannel(const std::string& display_name, MouseCallbacks callbacks)
        : Channel(display_name, ButtonPress, MotionNotify), callbacks_(std::move(callbacks)) {}
    ~MouseChannel() override { stop(); }

protected:
    void handle(const xEvent& event) override {
        const int type = event.u.u.type & 0x7f;
        const double x = event.u.keyButtonPointer.rootX;
        const double y = event.u.keyButtonPointer.rootY;
        if (type == MotionNotify) {
            callbacks_.on_move(x, y);
            return;
        }
        const bool pressed = type == ButtonPress;
        switch (event.u.u.detail) {
        case 1:
            callbacks_.on_click(x, y, ListenerButton::Left, pressed);
            break;
        case 2:
            callbacks_.on_click(x, y, ListenerButton::Middle, pressed);
            break;
        case 3:
            callbacks_.on_click(x, y, ListenerButton::Right, pressed);
            break;
        // Wheel steps come as a press and release of buttons 4 to 7; one step, one scroll.
        case 4:
        case 5:
        case 6:
        case 7:
            if (pressed) {
                const int button = event.u.u.detail;
                callbacks_.on_scroll(x, y,
                                     button == 6   ? -1
                                     : button == 7 ? 1
                                                   : 0,
                                     button == 4   ? 1
                                     : button == 5 ? -1
                                                   : 0);
            }
            break;
        default:
            callbacks_.on_click(x, y, ListenerButton::Other, pressed);
            break;
        }
    }

private:
    MouseCallbacks callbacks_;
};

// Names keys from the keyboard map of a connection of its own, at the Shift and
// AltGr level that the recorded events themselves have set up; Caps Lock is left
// out, since it is recorded as a key of its own. Everything here belongs to the
// listener thread, apart from construction.
class KeyboardChannel : public XRecordListener::Channel {
public:
    KeyboardChannel(const std::string& display_name, KeyboardCallbacks callbacks)
        : Channel(display_name, KeyPress, KeyRelease), callbacks_(std::move(callbacks)) {
        keymap_ = open_display(display_name);
        int opcode = 0;
        int error_base = 0;
        int major = XkbMajorVersion;
        int minor = XkbMinorVersion;
        if (XkbQueryExtension(keymap_, &opcode, &xkb_event_base_, &error_base, &major, &minor)) {
            XkbSelectEventDetails(keymap_, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
            XkbSelectEvents(keymap_, XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);
            XkbStateRec state;
            if (XkbGetState(keymap_, XkbUseCoreKbd, &state) == Success) {
                group_ = state.group;
            }
        } else {
            xkb_event_base_ = -1;
        }
        XSync(keymap_, False);
    }

    ~KeyboardChannel() override {
        stop();
        XCloseDisplay(keymap_);
    }

protected:
    void handle(const xEvent& event) override {
        const int type = event.u.u.type & 0x7f;
        const auto keycode = static_cast<KeyCode>(event.u.u.detail);
        take_keymap_changes();
        const ListenerKey key = name_key(keycode);
        const KeySym base = keysym_at(keycode, 0);
        const bool pressed = type == KeyPress;
        if (base == XK_Shift_L || base == XK_Shift_R) {
            shift_keys_.set(keycode, pressed);
        } else if (base == XK_ISO_Level3_Shift) {
            level3_keys_.set(keycode, pressed);
        }
        if (pressed) {
            callbacks_.on_press(key);
        } else {
            callbacks_.on_release(key);
        }
    }

private:
    // Group switches and new keyboard maps arrive as events on the keymap connection.
    void take_keymap_changes() {
        while (XPending(keymap_) > 0) {
            XEvent event;
            XNextEvent(keymap_, &event);
            if (event.type == MappingNotify) {
                XRefreshKeyboardMapping(&event.xmapping);
            } else if (xkb_event_base_ >= 0 && event.type == xkb_event_base_) {
                auto* xkb = reinterpret_cast<XkbEvent*>(&event);
                if (xkb->any.xkb_type == XkbStateNotify) {
                    group_ = xkb->state.group;
                } else if (xkb->any.xkb_type == XkbMapNotify) {
                    XkbRefreshKeyboardMapping(&xkb->map);
                }
            }
        }
    }

    // Falls back to fewer levels and to the first group where the key has less.
    KeySym keysym_at(KeyCode keycode, int level) {
        for (const int group : {group_, 0}) {
            for (const int candidate : {level, level & 1, 0}) {
                const KeySym keysym = XkbKeycodeToKeysym(keymap_, keycode, group, candidate);
                if (keysym != NoSymbol) {
                    return keysym;
                }
            }
        }
        return NoSymbol;
    }

    ListenerKey name_key(KeyCode keycode) {
        ListenerKey key;
        const KeySym base = keysym_at(keycode, 0);
        // Keypad digits whatever Num Lock says; playback of the digit presses the same key.
        for (const KeySym keysym : {base, keysym_at(keycode, 1)}) {
            if (is_keypad_digit(keysym)) {
                key.character = std::string(1, static_cast<char>('0' + (keysym - XK_KP_0)));
                return key;
            }
        }
        const auto& specials = special_names();
        if (const auto special = specials.find(base); special != specials.end()) {
            key.special_name = special->second;
            key.code = static_cast<long long>(base);
            return key;
        }
        const int level = (shift_keys_.any() ? 1 : 0) + (level3_keys_.any() ? 2 : 0);
        const KeySym in_play = keysym_at(keycode, level);
        if (in_play == NoSymbol) {
            return key;
        }
        key.code = static_cast<long long>(in_play);
        if (const auto special = specials.find(in_play); special != specials.end()) {
            key.special_name = special->second;
        } else {
            key.character = character_of(in_play);
        }
        return key;
    }

    KeyboardCallbacks callbacks_;
    Display* keymap_ = nullptr;
    int xkb_event_base_ = -1;
    int group_ = 0;
    std::bitset<256> shift_keys_;
    std::bitset<256> level3_keys_;
};

} // namespace

XRecordListener::XRecordListener(std::string display_name) : display_name_(std::move(display_name)) {}

XRecordListener::~XRecordListener() {
    for (auto& channel : channels_) {
        channel->stop();
    }
}

void XRecordListener::start_mouse(MouseCallbacks callbacks) {
    start(std::make_unique<MouseChannel>(display_name_, std::move(callbacks)));
}

void XRecordListener::start_keyboard(KeyboardCallbacks callbacks) {
    start(std::make_unique<KeyboardChannel>(display_name_, std::move(callbacks)));
}

void XRecordListener::start(std::unique_ptr<Channel> channel) {
    channel->start();
    channels_.push_back(std::move(channel));
}

std::shared_ptr<InputListener> create_input_listener() {
    return std::make_shared<XRecordListener>();
}

} // namespace reprisa
