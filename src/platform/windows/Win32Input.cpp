// The real Windows layer: a few lines per function. It and Win32Capture.cpp
// are the only files that include <windows.h> (through WindowsApi.h). It has
// no Qt, so the small test program that runs under Wine links it as it stands.
#include "platform/windows/Win32Input.h"

#include "Util/Error.h"
#include "platform/windows/Win32Capture.h"
#include "platform/windows/Win32HookListener.h"
#include "platform/windows/Win32Synthesizer.h"
#include "input/DesktopView.h"
#include "input/Platform.h"
#include "input/KeyVocabulary.h"

#include "platform/windows/WindowsApi.h"

#include <string>

namespace reprisa {
namespace win32 {
namespace {

// Hook procedures get no user data: the callbacks live here. They are set on
// the thread that installs the hooks, and the system calls the procedures on
// that thread only.
MouseHookCallback mouse_callback;
KeyboardHookCallback keyboard_callback;

std::string utf8(const wchar_t* text, int length) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size : 0, '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
    }
    return out;
}

std::string system_message(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = length > 0 ? utf8(buffer, static_cast<int>(length)) : "error " + std::to_string(code);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) {
        text.pop_back();
    }
    return text;
}

[[noreturn]] void fail(const std::string& what) {
    throw Error(what + " failed: " + system_message(GetLastError()));
}

LRESULT CALLBACK low_level_mouse(int code, WPARAM message, LPARAM data) noexcept {
    if (code == HC_ACTION && mouse_callback) {
        const auto* info = reinterpret_cast<const MSLLHOOKSTRUCT*>(data);
        const MouseHookEvent event{static_cast<std::uint32_t>(message),        info->pt.x,  info->pt.y,
                                   static_cast<std::int32_t>(info->mouseData), info->flags, info->time};
        if (!mouse_callback(event)) {
            return 1;
        }
    }
    return CallNextHookEx(nullptr, code, message, data);
}

LRESULT CALLBACK low_level_keyboard(int code, WPARAM message, LPARAM data) noexcept {
    if (code == HC_ACTION && keyboard_callback) {
        const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
        std::string_view name = "key other";
        switch (message) {
        case WM_KEYDOWN:
            name = "key down";
            break;
        case WM_KEYUP:
            name = "key up";
            break;
        case WM_SYSKEYDOWN:
            name = "key sys down";
            break;
        case WM_SYSKEYUP:
            name = "key sys up";
            break;
        default:
            break;
        }
        const KeyboardHookEvent event{name, static_cast<int>(info->vkCode), keys::windows_key_name(info->vkCode),
                                      (info->flags & LLKHF_EXTENDED) ? 1 : 0};
        if (!keyboard_callback(event)) {
            return 1;
        }
    }
    return CallNextHookEx(nullptr, code, message, data);
}

class RealWin32Input : public Win32Input {
public:
    void SetProcessDPIAware() override {
        // Fails only when the process is DPI-aware already (by its manifest).
        ::SetProcessDPIAware();
    }

    int GetSystemMetrics(int index) override { return ::GetSystemMetrics(index); }

    void SetCursorPos(int x, int y) override {
        if (!::SetCursorPos(x, y)) {
            fail("SetCursorPos(" + std::to_string(x) + ", " + std::to_string(y) + ")");
        }
    }

    std::optional<CursorPos> GetCursorPos() override {
        POINT point{};
        if (!::GetCursorPos(&point)) {
            return std::nullopt;
        }
        return CursorPos{point.x, point.y};
    }

    void mouse_event(std::uint32_t flags, std::int32_t dx, std::int32_t dy, std::int32_t data,
                     std::uintptr_t extra) override {
        ::mouse_event(flags, static_cast<DWORD>(dx), static_cast<DWORD>(dy), static_cast<DWORD>(data), extra);
    }

    void keybd_event(std::uint8_t vk, std::uint8_t scan, std::uint32_t flags, std::uintptr_t extra) override {
        ::keybd_event(vk, scan, flags, extra);
    }

    void set_clipboard_text(const std::string& text) override {
        const int length =
            MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
        if (length == 0 && !text.empty()) {
            throw Error("The text to paste is not valid UTF-8");
        }
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (static_cast<SIZE_T>(length) + 1) * sizeof(wchar_t));
        if (memory == nullptr) {
            fail("Allocating the clipboard text");
        }
        auto* wide = static_cast<wchar_t*>(GlobalLock(memory));
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide, length);
        wide[length] = L'\0';
        GlobalUnlock(memory);

        // A clipboard opened without a window cannot take data. The window is
        // gone before this returns, so no other program waits on this thread,
        // which does not take messages, when it empties the clipboard later.
        HWND owner = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        if (owner == nullptr) {
            GlobalFree(memory);
            fail("Creating the clipboard's owner window");
        }
        // Another program may hold the clipboard for a moment.
        bool opened = false;
        for (int attempt = 0; attempt < 20 && !(opened = OpenClipboard(owner)); ++attempt) {
            Sleep(5);
        }
        if (!opened) {
            const DWORD error = GetLastError();
            GlobalFree(memory);
            DestroyWindow(owner);
            throw Error("Opening the clipboard failed: " + system_message(error));
        }
        const bool placed = EmptyClipboard() && SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
        const DWORD error = GetLastError();
        CloseClipboard();
        DestroyWindow(owner);
        if (!placed) {
            GlobalFree(memory);
            throw Error("Putting the text on the clipboard failed: " + system_message(error));
        }
    }

    std::optional<std::string> read_swap_mouse_buttons() override {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Mouse", 0, KEY_READ, &key) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        wchar_t value[64] = {};
        DWORD size = sizeof(value) - sizeof(wchar_t);
        DWORD type = 0;
        const LSTATUS status =
            RegQueryValueExW(key, L"SwapMouseButtons", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
        RegCloseKey(key);
        if (status != ERROR_SUCCESS) {
            return std::nullopt;
        }
        if (type == REG_SZ || type == REG_EXPAND_SZ) {
            int chars = static_cast<int>(size / sizeof(wchar_t));
            while (chars > 0 && value[chars - 1] == L'\0') {
                --chars;
            }
            return utf8(value, chars);
        }
        if (type == REG_DWORD && size == sizeof(DWORD)) {
            DWORD number = 0;
            memcpy(&number, value, sizeof(number));
            return std::to_string(number);
        }
        return std::nullopt;
    }

    void install_mouse_hook(MouseHookCallback callback) override {
        mouse_callback = std::move(callback);
        if (SetWindowsHookExW(WH_MOUSE_LL, low_level_mouse, GetModuleHandleW(nullptr), 0) == nullptr) {
            mouse_callback = nullptr;
            fail("Installing the low-level mouse hook");
        }
    }

    void install_keyboard_hook(KeyboardHookCallback callback) override {
        keyboard_callback = std::move(callback);
        if (SetWindowsHookExW(WH_KEYBOARD_LL, low_level_keyboard, GetModuleHandleW(nullptr), 0) == nullptr) {
            keyboard_callback = nullptr;
            fail("Installing the low-level keyboard hook");
        }
    }
};

// What plugins see of the desktop: top-level windows through EnumWindows,
// the foreground window, and pixels through GetPixel.

struct Listing {
    std::vector<WindowInfo> windows;
    HWND active;
};

// Visible top-level windows with their client area (without the frame) in
// screen pixels.
BOOL CALLBACK list_window(HWND handle, LPARAM data) {
    auto* listing = reinterpret_cast<Listing*>(data);
    if (!IsWindowVisible(handle)) {
        return TRUE;
    }
    WindowInfo window;
    window.id = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
    wchar_t text[512];
    window.title = utf8(text, GetWindowTextW(handle, text, 512));
    window.class_name = utf8(text, GetClassNameW(handle, text, 512));
    RECT client{};
    POINT origin{0, 0};
    if (!GetClientRect(handle, &client) || !ClientToScreen(handle, &origin)) {
        return TRUE;
    }
    window.x = origin.x;
    window.y = origin.y;
    window.width = client.right - client.left;
    window.height = client.bottom - client.top;
    window.active = handle == listing->active;
    listing->windows.push_back(std::move(window));
    return TRUE;
}

// Used by the runner thread only.
class Win32DesktopView final : public DesktopView {
public:
    bool sees_windows() override { return true; }
    bool sees_pixels() override { return true; }

    std::vector<WindowInfo> windows() override {
        Listing listing{{}, GetForegroundWindow()};
        EnumWindows(list_window, reinterpret_cast<LPARAM>(&listing));
        return std::move(listing.windows);
    }

    bool activate(std::uint64_t id) override {
        for (const WindowInfo& window : windows()) {
            if (window.id == id) {
                SetForegroundWindow(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(id)));
                return true;
            }
        }
        return false;
    }

    Rgb pixel(int x, int y) override {
        HDC screen = GetDC(nullptr);
        const COLORREF colour = GetPixel(screen, x, y);
        ReleaseDC(nullptr, screen);
        if (colour == CLR_INVALID) {
            throw Error("Cannot read the pixel at " + std::to_string(x) + ", " + std::to_string(y));
        }
        return {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
    }

    Size screen_size() override { return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

    bool sees_images() override { return true; }
    ScreenImage capture(ScreenRect region) override { return capture_screen(region); }
    double desktop_scale() override { return screen_scale(); }
};

} // namespace
} // namespace win32

std::shared_ptr<win32::Win32Input> create_win32_input() {
    static const auto input = std::make_shared<win32::RealWin32Input>();
    return input;
}

// Measures the screen, after making the process DPI-aware.
std::shared_ptr<InputSynthesizer> create_input_synthesizer() {
    return std::make_shared<win32::Win32Synthesizer>(create_win32_input());
}

// Reads the swapped-buttons setting; installs no hook until a listener starts.
std::shared_ptr<InputListener> create_input_listener() {
    return std::make_shared<win32::Win32HookListener>(create_win32_input(), win32::program_hook_notes());
}

std::string recording_input_problem() {
    return {};
}

std::shared_ptr<DesktopView> create_desktop_view() {
    return std::make_shared<win32::Win32DesktopView>();
}

bool playable_key_name(std::string_view /*name*/) {
    return true;
}

// This system has one way to play and record: --backend names none.
std::vector<BackendKind> selectable_backends() {
    return {};
}

Backend configure_input(const InputOptions& options) {
    check_backend_served(options.backend, std::array{BackendKind::windows});
    Backend backend;
    backend.kind = BackendKind::windows;
    backend.reason = "this system has one way to play and record";
    backend.create_input_synthesizer = create_input_synthesizer;
    backend.create_input_listener = create_input_listener;
    backend.create_desktop_view = create_desktop_view;
    backend.recording_input_problem = recording_input_problem;
    return backend;
}

} // namespace reprisa
