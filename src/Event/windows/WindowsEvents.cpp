#include "Event/windows/WindowsEvents.h"

#include "Util/Log.h"

#include <mutex>

namespace reprisa {
namespace {

// input and screen are written once at start, before any runner exists, and
// only read afterwards; held is used by the one runner thread that plays, and
// by a second stop on another thread, under held_mutex.
struct Backend {
    std::shared_ptr<win32::Win32Input> input;
    win32::WindowsScreen screen;
    std::mutex held_mutex;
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
        std::lock_guard lock(backend().held_mutex);
        backend().held.release_all(*windows);
    }
}

void WindowsEvent::release_for_pause() {
    if (win32::Win32Input* windows = input()) {
        std::lock_guard lock(backend().held_mutex);
        backend().held.release_for_pause(*windows);
    }
}

void WindowsEvent::press_again() {
    if (win32::Win32Input* windows = input()) {
        std::lock_guard lock(backend().held_mutex);
        backend().held.press_again(*windows);
    }
}

void WindowsEvent::release_held_at_once(const PlaybackTarget& target) {
    release_held(target);
}

void WindowsEvent::execute(EventWaiter& runner) const {
    play(*this, runner);
}

void WindowsEvent::play(const Event& event, EventWaiter& runner) {
    event.sleep(runner);
    win32::Win32Input* windows = input();
    if (windows == nullptr) {
        throw Error("No input functions are available to play events");
    }
    std::unique_lock lock(backend().held_mutex);
    const std::string warning = win32::play_windows_action(event.event_type, event.action_type, event.action, screen(),
                                                           *windows, backend().held);
    lock.unlock();
    if (!warning.empty()) {
        spdlog::warn("{}", warning);
    }
}

} // namespace reprisa
