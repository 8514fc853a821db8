#pragma once

#include "platform/windows/Win32Input.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace reprisa::win32 {

// One call into the Windows functions as the fake saw it: the function's name
// and its integer arguments in order (a clipboard call keeps its text).
struct Call {
    std::string function;
    std::vector<std::int64_t> arguments;
    std::string text;

    Call(std::string name, std::vector<std::int64_t> args = {}, std::string clipboard = {})
        : function(std::move(name)), arguments(std::move(args)), text(std::move(clipboard)) {}
    bool operator==(const Call& other) const = default;
};

using Calls = std::vector<Call>;

inline std::ostream& operator<<(std::ostream& out, const Call& call) {
    out << call.function << "(";
    for (std::size_t i = 0; i < call.arguments.size(); ++i) {
        out << (i ? ", " : "") << call.arguments[i];
    }
    if (!call.text.empty()) {
        out << (call.arguments.empty() ? "" : ", ") << '"' << call.text << '"';
    }
    return out << ")";
}

// Stands in for the Windows functions in tests: a primary screen of the given
// size, a cursor that SetCursorPos moves, a registry value and a clipboard; it
// lists every call and keeps the hook callbacks so a test can play the system.
class FakeWin32Input : public Win32Input {
public:
    int screen_width = 1920;
    int screen_height = 1080;
    int monitors = 1;
    std::optional<CursorPos> cursor = CursorPos{0, 0};
    std::optional<std::string> swap_mouse_buttons;
    std::string clipboard;
    MouseHookCallback mouse_hook;
    KeyboardHookCallback keyboard_hook;
    Calls calls;

    void SetProcessDPIAware() override { calls.emplace_back("SetProcessDPIAware"); }
    int GetSystemMetrics(int index) override {
        calls.emplace_back("GetSystemMetrics", std::vector<std::int64_t>{index});
        switch (index) {
        case SM_CXSCREEN:
            return screen_width;
        case SM_CYSCREEN:
            return screen_height;
        case SM_CMONITORS:
            return monitors;
        default:
            return 0;
        }
    }
    void SetCursorPos(int x, int y) override {
        calls.emplace_back("SetCursorPos", std::vector<std::int64_t>{x, y});
        cursor = CursorPos{x, y};
    }
    std::optional<CursorPos> GetCursorPos() override { return cursor; }
    void mouse_event(std::uint32_t flags, std::int32_t dx, std::int32_t dy, std::int32_t data,
                     std::uintptr_t extra) override {
        calls.emplace_back("mouse_event", std::vector<std::int64_t>{flags, dx, dy, data, std::int64_t(extra)});
    }
    void keybd_event(std::uint8_t vk, std::uint8_t scan, std::uint32_t flags, std::uintptr_t extra) override {
        calls.emplace_back("keybd_event", std::vector<std::int64_t>{vk, scan, flags, std::int64_t(extra)});
    }
    void set_clipboard_text(const std::string& text) override {
        calls.emplace_back("set_clipboard_text", std::vector<std::int64_t>{}, text);
        clipboard = text;
    }
    std::optional<std::string> read_swap_mouse_buttons() override {
        calls.emplace_back("read_swap_mouse_buttons");
        return swap_mouse_buttons;
    }
    void install_mouse_hook(MouseHookCallback callback) override {
        calls.emplace_back("install_mouse_hook");
        mouse_hook = std::move(callback);
    }
    void install_keyboard_hook(KeyboardHookCallback callback) override {
        calls.emplace_back("install_keyboard_hook");
        keyboard_hook = std::move(callback);
    }
};

} // namespace reprisa::win32
