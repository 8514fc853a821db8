#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <utility>

namespace reprisa {

// A key as the platform listener reports it. A special key has a name in lower-case
// words joined by underscores ("shift_r", "page_up", "f9"); a character key has
// its character (UTF-8), possibly none. Either may lack a code. Windows names
// every key as its hooks do ("lcontrol", "f9", "a") and gives that name as the
// character, with the virtual-key code.
struct ListenerKey {
    std::optional<std::string> special_name;
    std::optional<std::string> character;
    std::optional<long long> code;
    // Windows' extended-key flag, recorded beside the code.
    bool extended = false;

    bool is_special() const { return special_name.has_value(); }
};

// Buttons beyond the first three arrive as Other, or as the two side buttons
// where the system names them (Windows).
enum class ListenerButton { Left, Right, Middle, Other, X1, X2 };

struct MouseCallbacks {
    std::function<void(double x, double y)> on_move;
    std::function<void(double x, double y, ListenerButton button, bool pressed)> on_click;
    // dy is negative when the wheel turns down, dx negative to the left.
    std::function<void(double x, double y, int dx, int dy)> on_scroll;
};

struct KeyboardCallbacks {
    std::function<void(const ListenerKey& key)> on_press;
    std::function<void(const ListenerKey& key)> on_release;
};

// The global input listener of the platform. Each start_* starts one listener that
// calls back on a thread of its own for every input of the whole desktop, until
// the listener object is destroyed. Throws reprisa::Error when it cannot listen.
class InputListener {
public:
    virtual ~InputListener() = default;

    virtual void start_mouse(MouseCallbacks callbacks) = 0;
    virtual void start_keyboard(KeyboardCallbacks callbacks) = 0;
    // A keyboard listener for a stop key: every press and release of a key, as
    // start_keyboard gives them, but autorepeat may be left out. The platform
    // may watch this way at less cost per key to the whole desktop. When
    // `names` (lower-case names of special keys) is not empty, keys that cannot
    // have one of those names may be left out too.
    virtual void start_key_watch(KeyboardCallbacks callbacks, std::vector<std::string> /*names*/ = {}) {
        start_keyboard(std::move(callbacks));
    }
    // Whether the mouse positions given so far, or from now on, are only
    // followed from relative motion (mice, touchpads) whose acceleration by the
    // desktop is not seen. Asked from any thread once a listener runs.
    virtual bool positions_approximate() const { return false; }
    // Whether the cursor's place is reported for every accepted mouse event,
    // before the event (Windows), rather than for moves alone, after them.
    virtual bool reports_cursor_for_every_mouse_event() const { return false; }
    // Keeps the presses of these hotkeys ("f6", "ctrl+f6"; see HotkeyKeys.h)
    // from every other application where the system lets a listener do so, in
    // place of the hotkeys kept before; the listener still reports them. A key
    // that cannot be kept is said in the log and only listened to. Called on
    // one thread (the GUI's or the main one) once a listener runs.
    virtual void keep_hotkeys(const std::vector<std::string>& /*hotkeys*/) {}
};

} // namespace reprisa
