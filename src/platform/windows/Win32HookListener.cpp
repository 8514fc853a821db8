#include "platform/windows/Win32HookListener.h"

#include "input/KeyVocabulary.h"

#include <cctype>
#include <utility>

namespace reprisa::win32 {
namespace {

// The names that may begin a hotkey on Windows: the Windows key, both Shift,
// Ctrl and Alt keys, as the hook names them.
std::vector<std::string> hotkey_modifiers() {
    std::vector<std::string> names;
    for (const unsigned vk : {0x5Bu, 0xA0u, 0xA1u, 0xA2u, 0xA3u, 0xA4u, 0xA5u}) {
        names.emplace_back(keys::windows_key_name(vk));
    }
    return names;
}

ListenerButton swapped(ListenerButton button) {
    switch (button) {
    case ListenerButton::Left:
        return ListenerButton::Right;
    case ListenerButton::Right:
        return ListenerButton::Left;
    case ListenerButton::Middle:
    case ListenerButton::X1:
    case ListenerButton::X2:
    case ListenerButton::Other:
        break;
    }
    return button;
}

} // namespace

const std::map<std::uint32_t, std::string> Win32HookListener::msgdic = {
    {0x200, "mouse move"},     {0x201, "mouse left down"},   {0x202, "mouse left up"},   {0x204, "mouse right down"},
    {0x205, "mouse right up"}, {0x207, "mouse middle down"}, {0x208, "mouse middle up"}, {0x20A, "mouse wheel"},
    {0x20B, "mouse x down"},   {0x20C, "mouse x up"},
};

const std::map<std::int32_t, ListenerButton> Win32HookListener::datadic = {
    {0x10000, ListenerButton::X1},
    {0x20000, ListenerButton::X2},
};

Win32HookListener::Win32HookListener(std::shared_ptr<Win32Input> input, HookNotes notes)
    : input_(std::move(input)), notes_(std::move(notes)), swapmousebuttons_(read_swapmousebuttons(*input_)) {}

template <class Step> void Win32HookListener::guarded(std::string_view operation, Step&& step) {
    try {
        step();
    } catch (...) {
        if (notes_.failed) {
            notes_.failed(operation);
        }
    }
}

void Win32HookListener::debug(const std::string& line) const {
    if (notes_.debug) {
        notes_.debug(line);
    }
}

bool Win32HookListener::read_swapmousebuttons(Win32Input& input) {
    const auto value = input.read_swap_mouse_buttons();
    return value && *value == "1";
}

void Win32HookListener::start_mouse(MouseCallbacks callbacks) {
    mouse_ = std::move(callbacks);
    input_->install_mouse_hook([this](const MouseHookEvent& message) { return mouse_handler(message); });
}

void Win32HookListener::start_keyboard(KeyboardCallbacks callbacks) {
    keyboard_ = std::move(callbacks);
    input_->install_keyboard_hook([this](const KeyboardHookEvent& event) { return keyboard_handler(event); });
}

void Win32HookListener::keep_hotkeys(const std::vector<std::string>& hotkeys) {
    kept_.keep(hotkeys, hotkey_modifiers());
}

// The system holds the input until these return, and nothing may escape into
// it: a failure is logged, and the input passes on all the same.
bool Win32HookListener::mouse_handler(const MouseHookEvent& message) {
    guarded("record a mouse event", [&] {
        const auto entry = msgdic.find(message.message);
        if (entry == msgdic.end()) {
            debug("Unknown mouse event, keyid " + std::to_string(message.message));
            return;
        }
        const std::string& name = entry->second;
        // The position the hook delivers, not GetCursorPos: the system moves
        // the cursor only after the hooks return, so a read here gives where a
        // move started, and it costs a round trip to the window server while
        // all input waits.
        const double x = message.x;
        const double y = message.y;
        if (name == "mouse move") {
            if (mouse_.on_move) {
                mouse_.on_move(x, y);
            }
            return;
        }
        if (name == "mouse wheel") {
            if (mouse_.on_scroll) {
                mouse_.on_scroll(x, y, 0, message.data > 0 ? 1 : -1);
            }
            return;
        }
        ListenerButton button = ListenerButton::Other;
        if (name == "mouse x down" || name == "mouse x up") {
            const auto side = datadic.find(message.data);
            if (side == datadic.end()) {
                debug("Unknown mouse event, keyid " + std::to_string(message.data));
                return;
            }
            button = side->second;
        } else if (name.starts_with("mouse left")) {
            button = ListenerButton::Left;
        } else if (name.starts_with("mouse right")) {
            button = ListenerButton::Right;
        } else if (name.starts_with("mouse middle")) {
            button = ListenerButton::Middle;
        }
        if (swapmousebuttons_) {
            button = swapped(button);
        }
        if (mouse_.on_click) {
            mouse_.on_click(x, y, button, name.ends_with(" down"));
        }
    });
    return true;
}

bool Win32HookListener::keyboard_handler(const KeyboardHookEvent& event) {
    const std::string_view message = event.message;
    const bool down = message == "key down" || message == "key sys down";
    if (!down && message != "key up" && message != "key sys up") {
        return true;
    }
    // Every key is named by the hook's name for its virtual-key code.
    ListenerKey key;
    key.character = std::string(event.key_name);
    key.code = event.vk;
    key.extended = event.extended != 0;
    guarded("record a key", [&] {
        const auto& callback = down ? keyboard_.on_press : keyboard_.on_release;
        if (callback) {
            callback(key);
        }
    });
    // Reported first, so the window still acts on the hotkey; then kept from
    // the application that has the focus.
    std::string name(event.key_name);
    for (char& c : name) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return !kept_.swallow(name, down);
}

} // namespace reprisa::win32
