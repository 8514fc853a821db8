#include "Event/WindowsEvents.h"

#include "Util/Log.h"

namespace reprisa {
namespace {

// input and screen are written once at start, before any runner exists, and
// only read afterwards; held belongs to the one runner thread that plays.
struct Backend {
    std::shared_ptr<win32::Win32Input> input;
    win32::WindowsScreen screen;
    win32::HeldInput held;
};

Backend& backend() {
    static Backend instance;
    return instance;
}

} // namespace

const win32::WindowsScreen& WindowsEvent::load(std::shared_ptr<win32::Win32Input> input) {
    if (!input) {
        throw Error("The Windows input functions are not available in this build");
    }
    backend().screen = win32::load_windows_screen(*input);
    backend().input = std::move(input);
    return backend().screen;
}

const win32::WindowsScreen& WindowsEvent::screen() {
    return backend().screen;
}

win32::Win32Input* WindowsEvent::input() {
    return backend().input.get();
}

void WindowsEvent::release_held(const PlaybackTarget& /*target*/) {
    if (win32::Win32Input* windows = input()) {
        backend().held.release_all(*windows);
    }
}

void WindowsEvent::execute(EventWaiter& runner) const {
    sleep(runner);
    win32::Win32Input* windows = input();
    if (windows == nullptr) {
        throw Error("No input functions are available to play events");
    }
    const std::string warning =
        win32::play_windows_action(event_type, action_type, action, screen(), *windows, backend().held);
    if (!warning.empty()) {
        spdlog::warn("{}", warning);
    }
}

} // namespace reprisa
