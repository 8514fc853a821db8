#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The Windows functions that playback and recording use, as plain C++: the
// choice of calls is made against this interface, the real layer is the only
// code that includes <windows.h>, and tests use a recording fake.
//
// The constants carry the Windows API's names and published values. windows.h
// defines the same names as macros, so it must never be included before this
// header.
namespace reprisa::win32 {

inline constexpr std::uint32_t MOUSEEVENTF_MOVE = 0x0001;
inline constexpr std::uint32_t MOUSEEVENTF_LEFTDOWN = 0x0002;
inline constexpr std::uint32_t MOUSEEVENTF_LEFTUP = 0x0004;
inline constexpr std::uint32_t MOUSEEVENTF_RIGHTDOWN = 0x0008;
inline constexpr std::uint32_t MOUSEEVENTF_RIGHTUP = 0x0010;
inline constexpr std::uint32_t MOUSEEVENTF_MIDDLEDOWN = 0x0020;
inline constexpr std::uint32_t MOUSEEVENTF_MIDDLEUP = 0x0040;
inline constexpr std::uint32_t MOUSEEVENTF_WHEEL = 0x0800;
inline constexpr std::uint32_t MOUSEEVENTF_ABSOLUTE = 0x8000;
inline constexpr std::int32_t WHEEL_DELTA = 120;
inline constexpr std::uint32_t KEYEVENTF_EXTENDEDKEY = 0x0001;
inline constexpr std::uint32_t KEYEVENTF_KEYUP = 0x0002;
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CMONITORS = 80;

struct CursorPos {
    int x = 0;
    int y = 0;
};

// One message of the low-level mouse hook: the message number (WM_MOUSEMOVE
// ...), the position it carries, the mouse data as a signed 32-bit number (the
// wheel delta or the side button in its high-order word), flags and time.
struct MouseHookEvent {
    std::uint32_t message = 0;
    int x = 0;
    int y = 0;
    std::int32_t data = 0;
    std::uint32_t flags = 0;
    std::uint32_t time = 0;
};

// One message of the low-level keyboard hook. The name is "key down" or
// "key up", with " sys " in the middle for WM_SYSKEYDOWN and WM_SYSKEYUP.
struct KeyboardHookEvent {
    std::string_view message;
    int vk = 0;
    std::string_view key_name;
    int extended = 0;
};

// A hook callback gives true to let the input pass on to the system. It runs
// on the thread that installed the hook, while the system holds the input, and
// must not throw.
using MouseHookCallback = std::function<bool(const MouseHookEvent&)>;
using KeyboardHookCallback = std::function<bool(const KeyboardHookEvent&)>;

class Win32Input {
public:
    virtual ~Win32Input() = default;

    virtual void SetProcessDPIAware() = 0;
    virtual int GetSystemMetrics(int index) = 0;
    // Throws reprisa::Error when the system refuses.
    virtual void SetCursorPos(int x, int y) = 0;
    // Nothing when the system cannot tell (another desktop has the input).
    virtual std::optional<CursorPos> GetCursorPos() = 0;
    virtual void mouse_event(std::uint32_t flags, std::int32_t dx, std::int32_t dy, std::int32_t data,
                             std::uintptr_t extra) = 0;
    virtual void keybd_event(std::uint8_t vk, std::uint8_t scan, std::uint32_t flags, std::uintptr_t extra) = 0;
    // Replaces the clipboard's content by a text (UTF-8); throws reprisa::Error on failure.
    virtual void set_clipboard_text(const std::string& text) = 0;
    // The data of SwapMouseButtons under HKEY_CURRENT_USER\Control Panel\Mouse,
    // as text; nothing when the key or the value is missing.
    virtual std::optional<std::string> read_swap_mouse_buttons() = 0;
    // Install a low-level hook on the calling thread, which must take its
    // messages from the system; throw reprisa::Error when the system refuses.
    virtual void install_mouse_hook(MouseHookCallback callback) = 0;
    virtual void install_keyboard_hook(KeyboardHookCallback callback) = 0;
};

} // namespace reprisa::win32

namespace reprisa {

// The Windows functions of this process (one object), through which the
// synthesiser and the hook listener play and hook input.
std::shared_ptr<win32::Win32Input> create_win32_input();

} // namespace reprisa
