// Screen pictures through GDI. Kept apart from Win32Input.cpp, which plays
// and hooks input; like it, this file has no Qt, so the test program that
// runs under Wine links it as it stands.
#include "platform/windows/Win32Capture.h"

#include "Util/Error.h"
#include "input/ScreenCapture.h"
// Before <windows.h>, whose macros carry the names of its constants: the
// files of this folder are compiled together in one batch.
#include "platform/windows/Win32Input.h"
#include "platform/windows/WindowsApi.h"

#include <string>

namespace reprisa::win32 {
namespace {

// The screen's device context, a memory one and its bitmap, given back in
// reverse order whatever step fails.
struct Gdi {
    HDC screen = nullptr;
    HDC memory = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;

    ~Gdi() {
        if (previous != nullptr) {
            SelectObject(memory, previous);
        }
        if (bitmap != nullptr) {
            DeleteObject(bitmap);
        }
        if (memory != nullptr) {
            DeleteDC(memory);
        }
        if (screen != nullptr) {
            ReleaseDC(nullptr, screen);
        }
    }
};

} // namespace

ScreenImage capture_screen(const ScreenRect& region) {
    ScreenImage image;
    image.bgra.resize(capture_bytes(region));
    image.width = region.width;
    image.height = region.height;
    const std::string where = " for the region " + region_text(region);

    Gdi gdi;
    gdi.screen = GetDC(nullptr);
    if (gdi.screen == nullptr) {
        throw Error("GetDC of the screen failed" + where);
    }
    gdi.memory = CreateCompatibleDC(gdi.screen);
    gdi.bitmap = gdi.memory != nullptr ? CreateCompatibleBitmap(gdi.screen, region.width, region.height) : nullptr;
    if (gdi.bitmap == nullptr) {
        throw Error("Cannot make a bitmap" + where);
    }
    gdi.previous = SelectObject(gdi.memory, gdi.bitmap);
    // CAPTUREBLT takes layered (translucent) windows as they are shown.
    if (!BitBlt(gdi.memory, 0, 0, region.width, region.height, gdi.screen, region.x, region.y, SRCCOPY | CAPTUREBLT)) {
        throw Error("BitBlt from the screen failed" + where);
    }
    // A bitmap must not be selected into a context while GetDIBits reads it.
    SelectObject(gdi.memory, gdi.previous);
    gdi.previous = nullptr;

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = region.width;
    info.bmiHeader.biHeight = -region.height; // negative: rows top to bottom
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    const int rows = GetDIBits(gdi.memory, gdi.bitmap, 0, static_cast<UINT>(region.height), image.bgra.data(), &info,
                               DIB_RGB_COLORS);
    if (rows != region.height) {
        throw Error("GetDIBits read " + std::to_string(rows) + " rows of " + std::to_string(region.height) + where);
    }
    // 32-bit DIBs leave the fourth byte undefined (mostly 0).
    for (std::size_t alpha = 3; alpha < image.bgra.size(); alpha += 4) {
        image.bgra[alpha] = 255;
    }
    image.scale = screen_scale();
    return image;
}

double screen_scale() {
    HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen != nullptr) {
        ReleaseDC(nullptr, screen);
    }
    return dpi > 0 ? dpi / 96.0 : 1.0;
}

} // namespace reprisa::win32
