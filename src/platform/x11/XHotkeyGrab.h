#pragma once

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

struct _XDisplay;

namespace reprisa {

// Keeps hotkeys from the other clients of an X display: a passive grab of
// each hotkey's key on the root window, with its modifiers and every
// combination of the lock modifiers (Caps Lock, Num Lock, Scroll Lock), so a
// lock that happens to be on does not let the key through. The grabbed
// presses still pass through RECORD, so the listener hears them.
// A connection of its own, used only by a thread of its own, which also takes
// the grabbed events off the connection so they never pile up. keep() may be
// called from any one thread at a time.
class XHotkeyGrab {
public:
    // An empty display name means $DISPLAY. Throws reprisa::Error when the
    // display cannot be opened.
    explicit XHotkeyGrab(const std::string& display_name);
    ~XHotkeyGrab();
    XHotkeyGrab(const XHotkeyGrab&) = delete;
    XHotkeyGrab& operator=(const XHotkeyGrab&) = delete;

    // Grabs these hotkeys in place of the ones grabbed before and returns
    // once the server has answered. A key that another client holds is
    // warned about once and left to the listener; a modifier alone and a
    // mouse button are not grabbed.
    void keep(const std::vector<std::string>& hotkeys);

private:
    struct Grab {
        unsigned keycode;
        unsigned modifiers;
    };
    void run();
    void apply(); // grabs current_ in place of grabs_
    void ungrab_all();

    _XDisplay* display_ = nullptr;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    // The grab thread's: what is grabbed, for which hotkeys, after which
    // request, and the hotkeys already warned about.
    std::vector<Grab> grabs_;
    std::vector<std::string> current_;
    unsigned long applied_seen_ = 0;
    std::set<std::string> warned_;

    std::mutex mutex_;
    std::condition_variable answered_;
    std::vector<std::string> hotkeys_; // guarded by mutex_
    unsigned long asked_ = 0;          // guarded by mutex_
    unsigned long applied_ = 0;        // guarded by mutex_
    bool stopping_ = false;            // guarded by mutex_
};

} // namespace reprisa
