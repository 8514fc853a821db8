#include "input/HotkeyKeys.h"

#include <algorithm>

namespace reprisa {

std::optional<HotkeyParts> split_hotkey(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    HotkeyParts parts;
    std::string_view rest = text;
    if (rest == "+") {
        parts.key = "+";
        return parts;
    }
    if (rest.size() >= 2 && rest.substr(rest.size() - 2) == "++") {
        parts.key = "+";
        rest.remove_suffix(2);
    } else {
        const auto last = rest.rfind('+');
        parts.key = std::string(last == std::string_view::npos ? rest : rest.substr(last + 1));
        rest = last == std::string_view::npos ? std::string_view() : rest.substr(0, last);
        if (parts.key.empty() || (last != std::string_view::npos && rest.empty())) {
            return std::nullopt;
        }
    }
    while (!rest.empty()) {
        const auto plus = rest.find('+');
        const std::string_view name = rest.substr(0, plus);
        if (name.empty()) {
            return std::nullopt;
        }
        parts.modifiers.emplace_back(name);
        rest = plus == std::string_view::npos ? std::string_view() : rest.substr(plus + 1);
        if (plus != std::string_view::npos && rest.empty()) {
            return std::nullopt;
        }
    }
    return parts;
}

void HotkeyKeeper::keep(const std::vector<std::string>& hotkeys, const std::vector<std::string>& modifiers) {
    modifier_names_ = modifiers;
    kept_.clear();
    const auto is_modifier = [&](const std::string& name) {
        return std::find(modifier_names_.begin(), modifier_names_.end(), name) != modifier_names_.end();
    };
    for (const std::string& hotkey : hotkeys) {
        auto parts = split_hotkey(hotkey);
        if (!parts || is_modifier(parts->key) || parts->key == "middle" || parts->key == "xbutton1" ||
            parts->key == "xbutton2") {
            continue;
        }
        std::sort(parts->modifiers.begin(), parts->modifiers.end());
        kept_.push_back(std::move(*parts));
    }
}

bool HotkeyKeeper::swallow(const std::string& name, bool down) {
    if (std::find(modifier_names_.begin(), modifier_names_.end(), name) != modifier_names_.end()) {
        if (down) {
            held_.insert(name);
        } else {
            held_.erase(name);
        }
        return false;
    }
    if (!down) {
        return swallowed_.erase(name) > 0;
    }
    const std::vector<std::string> held(held_.begin(), held_.end());
    const bool kept = std::any_of(kept_.begin(), kept_.end(), [&](const HotkeyParts& parts) {
        return parts.key == name && parts.modifiers == held;
    });
    if (kept) {
        swallowed_.insert(name);
    }
    return kept;
}

} // namespace reprisa
