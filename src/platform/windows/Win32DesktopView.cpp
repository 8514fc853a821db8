// What plugins see of the Windows desktop: top-level windows through
// EnumWindows, the foreground window, and pixels through GetPixel. Like
// Win32Input.cpp it has no Qt, so the Wine test program links it as it stands.
#include "input/DesktopView.h"

#include "Util/Error.h"
#include "input/Platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace reprisa {
namespace {

std::string utf8_of(const wchar_t* text, int length) {
    if (length <= 0) {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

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
    window.title = utf8_of(text, GetWindowTextW(handle, text, 512));
    window.class_name = utf8_of(text, GetClassNameW(handle, text, 512));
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
};

} // namespace

std::shared_ptr<DesktopView> create_desktop_view() {
    return std::make_shared<Win32DesktopView>();
}

} // namespace reprisa
