// The Windows screen capture for real, under Wine on a private Xvfb: a window
// paints a known picture with SetDIBitsToDevice, and the desktop view's
// capture of a region around it must give back every pixel it painted. Same
// output as the backend's test program: "ok name" or "FAIL name: detail",
// then "N passed, N failed".
#include "Util/Error.h"
#include "input/DesktopView.h"
#include "input/Platform.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <vector>

using namespace reprisa;

namespace {

int passed = 0;
int failed = 0;

void check(bool ok, const std::string& name, const std::string& detail = {}) {
    ++(ok ? passed : failed);
    std::printf(ok ? "ok %s\n" : "FAIL %s: %s\n", name.c_str(), detail.c_str());
    std::fflush(stdout);
}

// The picture: every pixel different from its neighbours in at least one
// channel, so a shifted, flipped or mirrored copy shows.
constexpr int kLeft = 101;
constexpr int kTop = 57;
constexpr int kWidth = 256;
constexpr int kHeight = 64;
constexpr std::uint32_t kBackground = 0x123456; // as RGB

std::uint32_t painted(int x, int y) {
    const auto red = static_cast<std::uint32_t>(x);
    const auto green = static_cast<std::uint32_t>(y * 4);
    const auto blue = static_cast<std::uint32_t>((x * 7 + y * 13) & 0xff);
    return red << 16 | green << 8 | blue;
}

// What the screen should show at (x, y), as RGB.
std::uint32_t expected(int x, int y) {
    if (x >= kLeft && x < kLeft + kWidth && y >= kTop && y < kTop + kHeight) {
        return painted(x - kLeft, y - kTop);
    }
    return kBackground;
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        std::vector<std::uint32_t> pixels(std::size_t(kWidth) * kHeight);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                pixels[std::size_t(y) * kWidth + x] = painted(x, y); // BI_RGB: blue in the low byte
            }
        }
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = kWidth;
        info.bmiHeader.biHeight = -kHeight;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        SetDIBitsToDevice(dc, kLeft, kTop, kWidth, kHeight, 0, 0, 0, kHeight, pixels.data(), &info, DIB_RGB_COLORS);
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

std::string rgb(std::uint32_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(value));
    return text;
}

// Compares a capture of `region` with the picture, pixel by pixel.
void check_capture(DesktopView& view, ScreenRect region, const std::string& name) {
    const ScreenImage image = view.capture(region);
    if (image.width != region.width || image.height != region.height ||
        image.bgra.size() != std::size_t(region.width) * region.height * 4) {
        check(false, name, "size " + std::to_string(image.width) + "x" + std::to_string(image.height));
        return;
    }
    int wrong = 0;
    std::string first;
    for (int y = 0; y < region.height; ++y) {
        for (int x = 0; x < region.width; ++x) {
            const std::uint8_t* pixel = &image.bgra[(std::size_t(y) * region.width + x) * 4];
            const std::uint32_t got = std::uint32_t(pixel[2]) << 16 | std::uint32_t(pixel[1]) << 8 | pixel[0];
            const std::uint32_t want = expected(region.x + x, region.y + y);
            if (got != want || pixel[3] != 255) {
                if (wrong++ == 0) {
                    first = "at " + std::to_string(region.x + x) + "," + std::to_string(region.y + y) + ": " +
                            rgb(got) + " alpha " + std::to_string(pixel[3]) + ", painted " + rgb(want);
                }
            }
        }
    }
    check(wrong == 0, name, std::to_string(wrong) + " pixels differ; first " + first);
}

void check_captures() {
    const auto view = configure_input({}).create_desktop_view();
    check(view->sees_images(), "the desktop view takes pictures");
    // The picture with a margin of background on every side.
    check_capture(*view, {kLeft - 9, kTop - 5, kWidth + 20, kHeight + 11}, "BitBlt gives back what the window painted");
    // A corner of the picture only, at odd places.
    check_capture(*view, {kLeft + 200, kTop + 33, 3, 77}, "a thin region off the picture's corner");
    check_capture(*view, {0, 0, 1920, 1080}, "the whole screen");
    check(view->desktop_scale() == 1.0, "96 DPI is a scale of 1", std::to_string(view->desktop_scale()));
    try {
        view->capture({10, 10, 0, 5});
        check(false, "an empty region is refused", "no error");
    } catch (const Error& error) {
        check(std::string(error.what()).find("10,10 0x5") != std::string::npos, "an empty region is refused",
              error.what());
    }
}

} // namespace

int main() {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"reprisa-wine-capture";
    window_class.hbrBackground = CreateSolidBrush(RGB(0x12, 0x34, 0x56));
    RegisterClassW(&window_class);
    CreateWindowExW(WS_EX_TOPMOST, window_class.lpszClassName, L"reprisa capture test", WS_POPUP | WS_VISIBLE, 0, 0,
                    GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr,
                    window_class.hInstance, nullptr);

    const DWORD main_thread = GetCurrentThreadId();
    std::thread worker([&] {
        try {
            Sleep(1500); // the window is mapped, raised and painted on the X side
            check_captures();
        } catch (const std::exception& error) {
            check(false, "no failure escapes", error.what());
        }
        PostThreadMessageW(main_thread, WM_QUIT, 0, 0);
    });
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    worker.join();
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 && passed > 0 ? 0 : 1;
}
