#include "platform/x11/XHotkeyGrab.h"

#include "platform/x11/XConnectionLoss.h"
#include "platform/x11/XKeyNames.h"

#include "input/HotkeyKeys.h"
#include "input/KeyVocabulary.h"
#include "Util/Error.h"
#include "Util/Log.h"
#include "Util/Utf8.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <optional>
#include <unistd.h>

// The X headers define macros (None, Bool, Status...) that clash with C++ names,
// so they come last.
#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

namespace reprisa {
namespace {

// The keysym a hotkey's name stands for: a key's name, or one character.
std::optional<KeySym> keysym_of(const std::string& name) {
    if (const auto keysym = keys::keysym_for_name(name)) {
        return *keysym;
    }
    const std::u32string characters = utf8::decode(name);
    if (characters.size() == 1) {
        if (const auto keysym = xkey::keysym_for_char(characters[0])) {
            return *keysym;
        }
    }
    return std::nullopt;
}

} // namespace

XHotkeyGrab::XHotkeyGrab(const std::string& display_name) {
    watch_for_lost_display();
    display_ = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
    if (display_ == nullptr) {
        throw Error("Cannot open display '" +
                    std::string(XDisplayName(display_name.empty() ? nullptr : display_name.c_str())) +
                    "' to keep the hotkeys");
    }
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        XCloseDisplay(display_);
        throw Error(std::string("Cannot make a pipe for the hotkey grab: ") + std::strerror(errno));
    }
    thread_ = std::thread([this] { run(); });
}

XHotkeyGrab::~XHotkeyGrab() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    const char byte = 0;
    (void)!write(wake_[1], &byte, 1);
    thread_.join();
    // Closing the connection ends its grabs.
    XCloseDisplay(display_);
    close(wake_[0]);
    close(wake_[1]);
}

void XHotkeyGrab::keep(const std::vector<std::string>& hotkeys) {
    std::unique_lock lock(mutex_);
    hotkeys_ = hotkeys;
    const unsigned long ask = ++asked_;
    const char byte = 0;
    (void)!write(wake_[1], &byte, 1);
    answered_.wait(lock, [&] { return applied_ >= ask || stopping_; });
}

void XHotkeyGrab::run() {
    for (;;) {
        // Grabbed presses come to this connection; nothing else reads them.
        bool remap = false;
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == MappingNotify && event.xmapping.request != MappingPointer) {
                XRefreshKeyboardMapping(&event.xmapping);
                remap = true;
            }
        }
        std::vector<std::string> hotkeys;
        unsigned long ask = 0;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
            ask = asked_;
            if (ask != applied_) {
                hotkeys = hotkeys_;
            }
        }
        if (ask != applied_seen_ || remap) {
            // A new keyboard map may put the keys on other keycodes.
            if (ask != applied_seen_) {
                current_ = std::move(hotkeys);
            }
            apply();
            applied_seen_ = ask;
            {
                std::lock_guard lock(mutex_);
                applied_ = ask;
            }
            answered_.notify_all();
            // Its round trips may have read events that poll() would not see.
            continue;
        }
        pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) {
            spdlog::error("Waiting on the hotkey grab's connection failed: {}", std::strerror(errno));
            std::lock_guard lock(mutex_);
            stopping_ = true;
            answered_.notify_all();
            return;
        }
        if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) {
            display_lost(DisplayString(display_), "the server closed the connection that keeps the hotkeys");
        }
        char bytes[64];
        while (read(wake_[0], bytes, sizeof bytes) > 0) {
        }
    }
}

void XHotkeyGrab::ungrab_all() {
    xcb_connection_t* connection = XGetXCBConnection(display_);
    const xcb_window_t root = static_cast<xcb_window_t>(DefaultRootWindow(display_));
    for (const Grab& grab : grabs_) {
        xcb_ungrab_key(connection, static_cast<xcb_keycode_t>(grab.keycode), root,
                       static_cast<std::uint16_t>(grab.modifiers));
    }
    grabs_.clear();
}

void XHotkeyGrab::apply() {
    ungrab_all();
    xcb_connection_t* connection = XGetXCBConnection(display_);
    const xcb_window_t root = static_cast<xcb_window_t>(DefaultRootWindow(display_));
    // Every combination of the locks that are on some modifier here.
    std::vector<unsigned> locks{0};
    for (const unsigned lock : {static_cast<unsigned>(LockMask), XkbKeysymToModifiers(display_, XK_Num_Lock),
                                XkbKeysymToModifiers(display_, XK_Scroll_Lock)}) {
        if (lock == 0) {
            continue;
        }
        const std::size_t count = locks.size();
        for (std::size_t i = 0; i < count; ++i) {
            if ((locks[i] & lock) == 0) {
                locks.push_back(locks[i] | lock);
            }
        }
    }
    for (const std::string& hotkey : current_) {
        const auto parts = split_hotkey(hotkey);
        if (!parts) {
            continue;
        }
        const auto keysym = keysym_of(parts->key);
        if (!keysym) {
            // A mouse button, or no key of this desktop.
            continue;
        }
        const KeyCode keycode = XKeysymToKeycode(display_, *keysym);
        if (keycode == 0 || XkbKeysymToModifiers(display_, *keysym) != 0) {
            // No key has it on this keyboard, or it is a modifier alone.
            spdlog::debug("The hotkey {} is not grabbed: it is no key of this keyboard, or a modifier", hotkey);
            continue;
        }
        unsigned modifiers = 0;
        bool known = true;
        for (const std::string& name : parts->modifiers) {
            const auto modifier = keysym_of(name);
            const unsigned mask = modifier ? XkbKeysymToModifiers(display_, *modifier) : 0;
            known = known && mask != 0;
            modifiers |= mask;
        }
        if (!known) {
            spdlog::debug("The hotkey {} is not grabbed: one of its modifiers is on no modifier of this keyboard",
                          hotkey);
            continue;
        }
        const std::size_t first = grabs_.size();
        std::vector<xcb_void_cookie_t> cookies;
        for (const unsigned lock : locks) {
            cookies.push_back(xcb_grab_key_checked(connection, 0, root, static_cast<std::uint16_t>(modifiers | lock),
                                                   keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
        // Checked requests report their errors here, not to Xlib's handler,
        // which would take a key held by another program for a failure.
        bool held_elsewhere = false;
        for (std::size_t i = 0; i < cookies.size(); ++i) {
            if (xcb_generic_error_t* error = xcb_request_check(connection, cookies[i])) {
                held_elsewhere = true;
                std::free(error);
            } else {
                grabs_.push_back({keycode, modifiers | locks[i]});
            }
        }
        if (held_elsewhere) {
            // All or nothing: a key that reaches others with one lock on is not kept.
            for (std::size_t i = first; i < grabs_.size(); ++i) {
                xcb_ungrab_key(connection, static_cast<xcb_keycode_t>(keycode), root,
                               static_cast<std::uint16_t>(grabs_[i].modifiers));
            }
            grabs_.resize(first);
            if (warned_.insert(hotkey).second) {
                spdlog::warn("Another program holds the hotkey {}: it is only listened to, and reaches the focused "
                             "application too",
                             hotkey);
            }
        }
    }
    xcb_flush(connection);
    check_connection(display_);
}

} // namespace reprisa
