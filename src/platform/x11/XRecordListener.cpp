#include "platform/x11/XRecordListener.h"

#include "platform/x11/XConnectionLoss.h"
#include "platform/x11/XHotkeyGrab.h"

#include "input/KeyVocabulary.h"
#include "input/Platform.h"
#include "Util/Log.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <utility>

// The X headers define macros (None, Bool, Status...) that clash with C++ names,
// so they come last.
#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/Xproto.h>
#include <X11/extensions/XI2proto.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

namespace reprisa {
namespace {

std::string shown_name(const std::string& display_name) {
    return XDisplayName(display_name.empty() ? nullptr : display_name.c_str());
}

Display* open_display(const std::string& display_name) {
    watch_for_lost_display();
    Display* display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
    if (display == nullptr) {
        throw Error("Cannot open display '" + shown_name(display_name) +
                    "' to record input; is an X server running and DISPLAY set?");
    }
    return display;
}

// The key a keypad key stands for with Num Lock off, so that it replays as pressed.
KeySym keypad_navigation_key(KeySym keysym) {
    switch (keysym) {
    case XK_KP_Home:
        return XK_Home;
    case XK_KP_End:
        return XK_End;
    case XK_KP_Prior:
        return XK_Prior;
    case XK_KP_Next:
        return XK_Next;
    case XK_KP_Up:
        return XK_Up;
    case XK_KP_Down:
        return XK_Down;
    case XK_KP_Left:
        return XK_Left;
    case XK_KP_Right:
        return XK_Right;
    case XK_KP_Insert:
        return XK_Insert;
    case XK_KP_Delete:
        return XK_Delete;
    case XK_KP_Begin:
        return XK_KP_Begin; // no key outside the keypad has it; played on the keypad's 5
    default:
        return NoSymbol;
    }
}

bool is_keypad_digit(KeySym keysym) {
    return keysym >= XK_KP_0 && keysym <= XK_KP_9;
}

bool is_keypad(KeySym keysym) {
    return keysym >= XK_KP_Space && keysym <= XK_KP_Equal;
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

// The server hands recorded input on only when it flushes its output to some
// client after the input was recorded. On a desktop the delivery of the input to a
// window does that; on a bare display nothing would, and recorded input would
// wait for unrelated traffic, which spoils its delays. So the listener takes the
// core events of the root window that any client may select (moves, keys, button
// releases): they reach it where no other window takes them. A button press may
// be selected by one client only, so for presses the listener asks for raw
// events, which the server sends before it records the input, and answers each
// with an event to itself: sending that back is output that comes after the
// recording.

// Selects raw events on the root window; gives the XInput opcode, or -1 when the
// display has no XInput 2.
int select_raw_events(Display* display, std::initializer_list<int> types) {
    int opcode = 0;
    int event_base = 0;
    int error_base = 0;
    int major = 2;
    int minor = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event_base, &error_base) ||
        XIQueryVersion(display, &major, &minor) != Success) {
        spdlog::warn("The X display offers no XInput 2; recorded input may arrive late");
        return -1;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    for (const int type : types) {
        XISetMask(bits, type);
    }
    // Under XInput 2.0 raw events come from the physical (and XTest) devices, not the master ones.
    XIEventMask mask{XIAllDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    return opcode;
}

} // namespace

// One RECORD context for a range of device events, its data connection, a
// connection of the listener's own for other events (see select_raw_events), and
// the thread that waits on both. The control connection is used only by the
// thread that starts and stops the channel.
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
        int opcode = 0, record_event = 0, record_error = 0;
        if (XQueryExtension(control_, "RECORD", &opcode, &record_event, &record_error)) {
            name_x_extension(opcode, "RECORD");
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
            own_ = open_display(display_name);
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
        // The server answers with the end of the recorded stream, which ends the thread.
        XRecordDisableContext(control_, context_);
        XSync(control_, False);
        thread_.join();
    }

protected:
    virtual void handle(const xEvent& event) = 0;

    // What the channel does with the events of its own connection.
    virtual void take_own_event(XEvent& /*event*/) {}

    Display* own_display() { return own_; }

    void select_raw(std::initializer_list<int> types) {
        xinput_opcode_ = select_raw_events(own_, types);
        nudge_window_ =
            XCreateWindow(own_, DefaultRootWindow(own_), 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, nullptr);
    }

    // Takes the events of the channel's own connection: those that have
    // arrived, or (cheaply, without a system call) only those already read.
    void drain_own_events(bool read = true) {
        bool nudge = false;
        while (XEventsQueued(own_, read ? QueuedAfterReading : QueuedAlready) > 0) {
            XEvent event;
            XNextEvent(own_, &event);
            nudge = nudge || (event.type == GenericEvent && event.xcookie.extension == xinput_opcode_);
            take_own_event(event);
        }
        if (nudge) {
            XEvent message{};
            message.xclient.type = ClientMessage;
            message.xclient.window = nudge_window_;
            message.xclient.format = 32;
            XSendEvent(own_, nudge_window_, False, 0, &message);
            XFlush(own_);
        }
    }

private:
    // Blocks in poll() between inputs, so an idle listener uses no processor time.
    void run() {
        if (!XRecordEnableContextAsync(data_, context_, &Channel::intercept, reinterpret_cast<XPointer>(this))) {
            spdlog::error("The X server refused to record input");
            end();
            return;
        }
        XFlush(own_);
        while (!end_of_data_) {
            // Changes of the keyboard map first, so that they apply to the keys that follow them.
            drain_own_events();
            XRecordProcessReplies(data_);
            drain_own_events();
            if (end_of_data_) {
                break;
            }
            pollfd fds[2] = {{ConnectionNumber(data_), POLLIN, 0}, {ConnectionNumber(own_), POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 && errno != EINTR) {
                spdlog::error("Waiting for recorded input failed: {}", std::strerror(errno));
                break;
            }
            if (((fds[0].revents | fds[1].revents) & (POLLHUP | POLLERR)) != 0) {
                display_lost(DisplayString(data_), "the server closed the connection that records input");
            }
        }
        end();
    }

    void end() {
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
        } else if (data->category == XRecordEndOfData) {
            channel->end_of_data_ = true;
        }
        XRecordFreeData(data);
    }

    void close_displays() {
        if (own_ != nullptr) {
            XCloseDisplay(own_);
            own_ = nullptr;
        }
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
    Display* own_ = nullptr;  // the listener thread's only, once started
    int xinput_opcode_ = -1;
    Window nudge_window_ = 0;
    bool end_of_data_ = false; // the listener thread's only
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
        : Channel(display_name, ButtonPress, MotionNotify), callbacks_(std::move(callbacks)) {
        select_raw({XI_RawButtonPress});
        XSelectInput(own_display(), DefaultRootWindow(own_display()), PointerMotionMask | ButtonReleaseMask);
        XSync(own_display(), False);
    }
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
// AltGr level that the keys seen so far have set up; Caps Lock is left out,
// since it is recorded as a key of its own. Used by one listener thread only,
// apart from construction.
class KeyNamer {
public:
    explicit KeyNamer(Display* keymap) : keymap_(keymap) {
        int opcode = 0;
        int error_base = 0;
        int major = XkbMajorVersion;
        int minor = XkbMinorVersion;
        if (XkbQueryExtension(keymap_, &opcode, &xkb_event_base_, &error_base, &major, &minor)) {
            constexpr unsigned states = XkbGroupStateMask | XkbModifierLockMask;
            XkbSelectEventDetails(keymap_, XkbUseCoreKbd, XkbStateNotify, states, states);
            // A new keyboard (a layout loaded with setxkbmap) comes as its own event.
            constexpr unsigned maps = XkbMapNotifyMask | XkbNewKeyboardNotifyMask;
            XkbSelectEvents(keymap_, XkbUseCoreKbd, maps, maps);
            XkbStateRec state;
            if (XkbGetState(keymap_, XkbUseCoreKbd, &state) == Success) {
                group_ = state.group;
                locked_mods_ = state.locked_mods;
            }
            num_lock_mask_ = XkbKeysymToModifiers(keymap_, XK_Num_Lock);
        } else {
            xkb_event_base_ = -1;
        }
    }

    // The key a press or release of `keycode` stands for. A release carries the
    // name of its press, so that playback releases what it pressed even when
    // Shift went up first. `state` is the modifier state before the key, as a
    // recorded event carries it (it tells whether Num Lock is on); without it,
    // the locks the keymap connection last reported.
    ListenerKey key(KeyCode keycode, bool pressed, std::optional<unsigned> state = std::nullopt) {
        const bool num_lock = (state.value_or(locked_mods_) & num_lock_mask_) != 0;
        ListenerKey key = pressed || !held_[keycode] ? name_key(keycode, num_lock) : *held_[keycode];
        held_[keycode] = pressed ? std::optional<ListenerKey>(key) : std::nullopt;
        const KeySym base = keysym_at(keycode, 0);
        if (base == XK_Shift_L || base == XK_Shift_R) {
            shift_keys_.set(keycode, pressed);
        } else if (base == XK_ISO_Level3_Shift) {
            level3_keys_.set(keycode, pressed);
        }
        return key;
    }

    // Group switches and new keyboard maps, from the keymap connection's events.
    void take_event(XEvent& event) {
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
        } else if (xkb_event_base_ >= 0 && event.type == xkb_event_base_) {
            auto* xkb = reinterpret_cast<XkbEvent*>(&event);
            if (xkb->any.xkb_type == XkbStateNotify) {
                group_ = xkb->state.group;
                locked_mods_ = xkb->state.locked_mods;
            } else if (xkb->any.xkb_type == XkbMapNotify) {
                XkbRefreshKeyboardMapping(&xkb->map);
                num_lock_mask_ = XkbKeysymToModifiers(keymap_, XK_Num_Lock);
            }
        }
    }

private:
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

    ListenerKey name_key(KeyCode keycode, bool num_lock) {
        ListenerKey key;
        KeySym base = keysym_at(keycode, 0);
        const KeySym second = keysym_at(keycode, 1);
        // A keypad key means its second level (the digit) when Num Lock is on,
        // or Shift is held with Num Lock off, and its first (Home, an arrow…)
        // otherwise. Digits keep no code, so that they replay as num0-num9.
        if (is_keypad(base) && is_keypad(second)) {
            if (num_lock != shift_keys_.any()) {
                base = second;
            }
            if (is_keypad_digit(base)) {
                key.character = std::string(1, static_cast<char>('0' + (base - XK_KP_0)));
                return key;
            }
            if (const auto special = keys::name_for_keysym(keypad_navigation_key(base))) {
                key.special_name = std::string(*special);
                key.code = static_cast<long long>(base);
                return key;
            }
            key.code = static_cast<long long>(base);
            key.character = character_of(base);
            return key;
        }
        if (const auto special = keys::name_for_keysym(base)) {
            key.special_name = std::string(*special);
            key.code = static_cast<long long>(base);
            return key;
        }
        const int level = (shift_keys_.any() ? 1 : 0) + (level3_keys_.any() ? 2 : 0);
        const KeySym in_play = keysym_at(keycode, level);
        if (in_play == NoSymbol) {
            return key;
        }
        key.code = static_cast<long long>(in_play);
        if (const auto special = keys::name_for_keysym(in_play)) {
            key.special_name = std::string(*special);
        } else {
            key.character = character_of(in_play);
        }
        return key;
    }

    Display* keymap_ = nullptr; // owned by the listener
    int xkb_event_base_ = -1;
    int group_ = 0;
    unsigned num_lock_mask_ = Mod2Mask;
    unsigned locked_mods_ = 0;
    std::bitset<256> shift_keys_;
    std::bitset<256> level3_keys_;
    std::array<std::optional<ListenerKey>, 256> held_;
};

class KeyboardChannel : public XRecordListener::Channel {
public:
    KeyboardChannel(const std::string& display_name, KeyboardCallbacks callbacks)
        : Channel(display_name, KeyPress, KeyRelease), callbacks_(std::move(callbacks)), namer_(own_display()) {
        XSelectInput(own_display(), DefaultRootWindow(own_display()), KeyPressMask | KeyReleaseMask);
        XSync(own_display(), False);
    }

    ~KeyboardChannel() override { stop(); }

protected:
    void handle(const xEvent& event) override {
        // run() reads the keymap connection before each batch of recorded
        // input, so a key only needs what was read already.
        drain_own_events(false);
        const bool pressed = (event.u.u.type & 0x7f) == KeyPress;
        const ListenerKey key =
            namer_.key(static_cast<KeyCode>(event.u.u.detail), pressed, event.u.keyButtonPointer.state);
        if (pressed) {
            callbacks_.on_press(key);
        } else {
            callbacks_.on_release(key);
        }
    }

private:
    void take_own_event(XEvent& event) override { namer_.take_event(event); }

    KeyboardCallbacks callbacks_;
    KeyNamer namer_;
};

} // namespace

// Every synthesised key of the player passes the stop-key watch. Recording it
// costs the server a recorded event plus the core event that makes it send the
// recording on, and the listener reads both. XInput 2 raw key events come as
// ordinary events, one per key (without autorepeat), at a fraction of that.
//
// The events are read through XCB. Xlib would turn each raw event into an
// event of its queue and a cookie of its own (allocations, copies and locks
// per key), which for the player's keys cost the watch as much processor time
// as playing them. The keyboard's own events still go through Xlib's
// converters, which keep its key tables current.
class XRecordListener::KeyWatch {
    static constexpr int kBatchRestMilliseconds = 2;
    // More keys than a user types between two wake-ups of the watch.
    static constexpr int kFloodBatch = 16;
    using WireConverter = Bool (*)(Display*, XEvent*, xEvent*);

public:
    KeyWatch(const std::string& display_name, KeyboardCallbacks callbacks, std::vector<std::string> names)
        : display_(open_display(display_name)), xcb_(XGetXCBConnection(display_)), callbacks_(std::move(callbacks)),
          names_(std::move(names)) {
        XSetEventQueueOwner(display_, XCBOwnsEventQueue);
        // Only special keys are found by their keysyms; a watch for any other
        // name takes every key.
        for (const std::string& name : names_) {
            if (!keys::keysym_for_name(name)) {
                names_.clear();
                break;
            }
        }
        int event_base = 0;
        int error_base = 0;
        // Raw events of the master devices, one per key, need XInput 2.1.
        int major = 2;
        int minor = 1;
        if (!XQueryExtension(display_, "XInputExtension", &xinput_opcode_, &event_base, &error_base) ||
            XIQueryVersion(display_, &major, &minor) != Success || (major == 2 && minor < 1)) {
            return;
        }
        if (pipe2(wake_, O_CLOEXEC) != 0) {
            throw Error(std::string("Cannot watch the keyboard: ") + std::strerror(errno));
        }
        namer_.emplace(display_);
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
        XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
        // Keys pressed from here on are seen.
        XSync(display_, False);
    }

    ~KeyWatch() {
        if (thread_.joinable()) {
            const char stop = 0;
            while (write(wake_[1], &stop, 1) < 0 && errno == EINTR) {
            }
            thread_.join();
        }
        for (const int fd : wake_) {
            if (fd >= 0) {
                close(fd);
            }
        }
        XCloseDisplay(display_);
    }

    KeyWatch(const KeyWatch&) = delete;
    KeyWatch& operator=(const KeyWatch&) = delete;

    bool available() const { return namer_.has_value(); }

    void start() {
        thread_ = std::thread([this] { run(); });
    }

private:
    // Blocks in poll() between keys, so an idle watch uses no processor time.
    // When a flood of keys came at once it rests a moment before reading on:
    // the player's own keys arrive by the thousand, and taking them in batches
    // costs one wake-up per batch instead of one per key. Keys as a user types
    // them, or a tool sends them, are taken at once.
    void run() {
        for (;;) {
            int took = 0;
            while (xcb_generic_event_t* event = xcb_poll_for_event(xcb_)) {
                take(event);
                std::free(event);
                ++took;
            }
            if (xcb_connection_has_error(xcb_) != 0) {
                display_lost(DisplayString(display_), "the server closed the connection that watches the keyboard");
            }
            if (took >= kFloodBatch) {
                pollfd wake{wake_[0], POLLIN, 0};
                if (poll(&wake, 1, kBatchRestMilliseconds) > 0) {
                    return;
                }
                continue;
            }
            pollfd fds[2] = {{xcb_get_file_descriptor(xcb_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                spdlog::error("Waiting for keys failed: {}", std::strerror(errno));
                return;
            }
            if (fds[1].revents != 0) {
                return;
            }
            // A closed connection shows as XCB's error at the next read.
        }
    }

    void take(xcb_generic_event_t* event) {
        const int type = event->response_type & 0x7f;
        if (type == 0) {
            const auto* error = reinterpret_cast<const xcb_generic_error_t*>(event);
            spdlog::warn("The keyboard watch's X connection reported error {} for request {}.{}", error->error_code,
                         error->major_code, error->minor_code);
            return;
        }
        if (type != GenericEvent) {
            take_keyboard_event(event, type);
            return;
        }
        // The first 32 bytes of an event are as the server sent them.
        xXIRawEvent raw;
        std::memcpy(&raw, event, sizeof raw);
        if (raw.extension != xinput_opcode_) {
            return;
        }
        const bool pressed = raw.evtype == XI_RawKeyPress;
        if ((!pressed && raw.evtype != XI_RawKeyRelease) || raw.detail > 255) {
            return;
        }
        const auto keycode = static_cast<int>(raw.detail);
        if (!names_.empty()) {
            if (watched_codes_stale_) {
                find_watched_codes();
            }
            if (!watched_codes_[static_cast<std::size_t>(keycode)]) {
                return;
            }
        }
        const ListenerKey named = namer_->key(static_cast<KeyCode>(keycode), pressed);
        if (pressed) {
            callbacks_.on_press(named);
        } else {
            callbacks_.on_release(named);
        }
    }

    // A keyboard map or state change, made an Xlib event by Xlib's own
    // converter for its type (which also updates Xlib's key tables) and handed
    // to the namer.
    void take_keyboard_event(xcb_generic_event_t* event, int type) {
        const WireConverter convert = XESetWireToEvent(display_, type, nullptr);
        XESetWireToEvent(display_, type, convert);
        if (convert == nullptr) {
            return;
        }
        // Xlib checks the event's sequence number against its own count.
        event->sequence = static_cast<std::uint16_t>(LastKnownRequestProcessed(display_));
        XEvent converted{};
        if (convert(display_, &converted, reinterpret_cast<xEvent*>(event))) {
            namer_->take_event(converted);
            watched_codes_stale_ = true;
        }
    }

    // The keycodes that give a watched name in some group or at some level of
    // the current keyboard map. Keys of other codes cannot be a watched key
    // and are turned away before they are named: the player's own keys pass
    // here by the thousand.
    void find_watched_codes() {
        watched_codes_.reset();
        int first = 0;
        int last = 0;
        XDisplayKeycodes(display_, &first, &last);
        for (int code = first; code <= last && code < 256; ++code) {
            for (int group = 0; group < XkbNumKbdGroups; ++group) {
                for (int level = 0; level < 4; ++level) {
                    const KeySym keysym = XkbKeycodeToKeysym(display_, static_cast<KeyCode>(code), group, level);
                    if (keysym != NoSymbol && is_watched(keysym)) {
                        watched_codes_.set(static_cast<std::size_t>(code));
                    }
                }
            }
        }
        watched_codes_stale_ = false;
    }

    bool is_watched(KeySym keysym) const {
        const std::optional<std::string_view> name = keys::name_for_keysym(keysym);
        if (!name) {
            return false;
        }
        return std::any_of(names_.begin(), names_.end(), [&](const std::string& watched) {
            return same_name(*name, watched) || same_name(keys::recorded_name(*name), watched);
        });
    }

    static bool same_name(std::string_view name, std::string_view lower) {
        return name.size() == lower.size() && std::equal(name.begin(), name.end(), lower.begin(), [](char a, char b) {
                   return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
               });
    }

    Display* display_;      // the watch thread's only, once started
    xcb_connection_t* xcb_; // display_'s connection, whose events the watch reads
    int xinput_opcode_ = -1;
    int wake_[2] = {-1, -1}; // written by the owner to end the thread
    std::thread thread_;
    KeyboardCallbacks callbacks_;
    std::optional<KeyNamer> namer_;   // the watch thread's only, once started
    std::vector<std::string> names_;  // empty: every key is watched
    std::bitset<256> watched_codes_;  // the watch thread's only, once started
    bool watched_codes_stale_ = true; // the watch thread's only, once started
};

XRecordListener::XRecordListener(std::string display_name) : display_name_(std::move(display_name)) {}

XRecordListener::~XRecordListener() {
    hotkey_grab_.reset();
    key_watches_.clear();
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

void XRecordListener::start_key_watch(KeyboardCallbacks callbacks, std::vector<std::string> names) {
    auto watch = std::make_unique<KeyWatch>(display_name_, callbacks, std::move(names));
    if (!watch->available()) {
        start_keyboard(std::move(callbacks));
        return;
    }
    watch->start();
    key_watches_.push_back(std::move(watch));
}

void XRecordListener::keep_hotkeys(const std::vector<std::string>& hotkeys) {
    if (!hotkey_grab_) {
        if (hotkeys.empty()) {
            return;
        }
        try {
            hotkey_grab_ = std::make_unique<XHotkeyGrab>(display_name_);
        } catch (const Error& error) {
            spdlog::warn("{}; the hotkeys are only listened to", error.what());
            return;
        }
    }
    hotkey_grab_->keep(hotkeys);
}

void XRecordListener::start(std::unique_ptr<Channel> channel) {
    channel->start();
    channels_.push_back(std::move(channel));
}

} // namespace reprisa
