#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace reprisa {

// A hotkey as the window stores it ("f6", "ctrl+shift+a"): lower-case names
// joined by "+", the held modifiers first and the key last.
struct HotkeyParts {
    std::vector<std::string> modifiers;
    std::string key;
};

// Nothing for an empty text or an empty name between two "+". The key may be
// the character "+" itself ("+", "ctrl++").
std::optional<HotkeyParts> split_hotkey(std::string_view text);

// Decides which key presses a hook keeps from the other applications: the
// last key of a hotkey while exactly its modifiers are held (none for a
// one-key hotkey), and the release of every press it kept. A hotkey that is a
// modifier alone, or a mouse button, is never kept. Plain C++ for the hooks
// of systems that let a listener swallow input; used on the hook's thread only.
class HotkeyKeeper {
public:
    // `modifiers`: the names that may begin a combination on this system.
    void keep(const std::vector<std::string>& hotkeys, const std::vector<std::string>& modifiers);
    // One key event (its name in lower case); true when it is kept.
    bool swallow(const std::string& name, bool down);

private:
    std::vector<HotkeyParts> kept_;
    std::vector<std::string> modifier_names_;
    std::set<std::string> held_;
    std::set<std::string> swallowed_;
};

} // namespace reprisa
