#include "platform/windows/Win32Synthesizer.h"

#include "Util/Error.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace reprisa::win32 {
namespace {

constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

std::int32_t normalised_or_throw(std::int64_t pixel, int screen_side) {
    const std::int64_t value = normalised_coordinate(pixel, screen_side);
    if (value < kInt32Min || value > kInt32Max) {
        throw Error("Position coordinate " + std::to_string(pixel) + " lies too far off the screen to be reached");
    }
    return static_cast<std::int32_t>(value);
}

} // namespace

void HeldInput::key(std::uint8_t vk, std::uint32_t flags) {
    if ((flags & KEYEVENTF_KEYUP) != 0) {
        forget(true, vk);
        return;
    }
    // A key pressed again while held (a recorded autorepeat) needs one release.
    const bool already =
        std::any_of(held_.begin(), held_.end(), [&](const Press& press) { return press.is_key && press.code == vk; });
    if (!already) {
        held_.push_back({true, vk, (flags & KEYEVENTF_EXTENDEDKEY) | KEYEVENTF_KEYUP});
    }
}

void HeldInput::button(std::uint32_t flags) {
    constexpr std::uint32_t kDowns = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_RIGHTDOWN | MOUSEEVENTF_MIDDLEDOWN;
    constexpr std::uint32_t kUps = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_RIGHTUP | MOUSEEVENTF_MIDDLEUP;
    if ((flags & kDowns) != 0) {
        // Each button's release flag is the bit above its press flag.
        const std::uint32_t release = (flags & kDowns) << 1;
        const bool already = std::any_of(held_.begin(), held_.end(),
                                         [&](const Press& press) { return !press.is_key && press.code == release; });
        if (!already) {
            held_.push_back({false, release, 0});
        }
    } else if ((flags & kUps) != 0) {
        forget(false, flags & kUps);
    }
}

void HeldInput::forget(bool is_key, std::uint32_t code) {
    std::erase_if(held_, [&](const Press& press) { return press.is_key == is_key && press.code == code; });
}

void HeldInput::release_all(Win32Input& input) {
    paused_.clear();
    // Taken out first: a release that throws must not be tried again.
    std::vector<Press> held;
    held.swap(held_);
    release(std::move(held), input);
}

void HeldInput::release_for_pause(Win32Input& input) {
    paused_.insert(paused_.end(), held_.begin(), held_.end());
    std::vector<Press> held;
    held.swap(held_);
    release(std::move(held), input);
}

void HeldInput::press_again(Win32Input& input) {
    std::vector<Press> paused;
    paused.swap(paused_);
    for (const Press& press : paused) {
        if (press.is_key) {
            const std::uint32_t flags = press.release_flags & ~static_cast<std::uint32_t>(KEYEVENTF_KEYUP);
            input.keybd_event(static_cast<std::uint8_t>(press.code), 0, flags, 0);
            key(static_cast<std::uint8_t>(press.code), flags);
        } else {
            // The press flag is the bit below the release flag.
            const std::uint32_t flags = press.code >> 1;
            input.mouse_event(flags, 0, 0, 0, 0);
            button(flags);
        }
    }
}

void HeldInput::release(std::vector<Press> held, Win32Input& input) {
    for (auto press = held.rbegin(); press != held.rend(); ++press) {
        if (press->is_key) {
            input.keybd_event(static_cast<std::uint8_t>(press->code), 0, press->release_flags, 0);
        } else {
            input.mouse_event(press->code, 0, 0, 0, 0);
        }
    }
}

WindowsScreen load_windows_screen(Win32Input& input) {
    input.SetProcessDPIAware();
    WindowsScreen screen;
    screen.numofmonitors = input.GetSystemMetrics(SM_CMONITORS);
    screen.width = input.GetSystemMetrics(SM_CXSCREEN);
    screen.height = input.GetSystemMetrics(SM_CYSCREEN);
    return screen;
}

std::int64_t normalised_coordinate(std::int64_t pixel, int screen_side) {
    if (screen_side <= 0) {
        throw Error("The screen size is not known, so the cursor cannot be placed");
    }
    // Rounded up, toward positive infinity, whatever the sign; the system
    // takes the scaled value back down to the pixel.
    const std::int64_t scaled = pixel * 65536;
    std::int64_t value = scaled / screen_side;
    if (scaled % screen_side > 0) {
        ++value;
    }
    return value;
}

Win32Synthesizer::Win32Synthesizer(std::shared_ptr<Win32Input> input) : input_(std::move(input)) {
    if (!input_) {
        throw Error("The Windows input functions are not available in this build");
    }
    screen_ = load_windows_screen(*input_);
}

// Both coordinates are worked out before the call: nothing moves when one is off.
void Win32Synthesizer::move_normalised(std::int64_t x, std::int64_t y) {
    const std::int32_t dx = normalised_or_throw(x, screen_.width);
    const std::int32_t dy = normalised_or_throw(y, screen_.height);
    std::lock_guard lock(held_mutex_);
    input_->mouse_event(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE, dx, dy, 0, 0);
}

void Win32Synthesizer::move_to(int x, int y) {
    if (screen_.numofmonitors > 1) {
        std::lock_guard lock(held_mutex_);
        input_->SetCursorPos(x, y);
        return;
    }
    move_normalised(x, y);
}

void Win32Synthesizer::move_to_fraction_pixel(int x, int y) {
    move_normalised(x, y);
}

void Win32Synthesizer::button(MouseButton button, bool down) {
    std::uint32_t flags = 0;
    switch (button) {
    case MouseButton::Left:
        flags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
        break;
    case MouseButton::Right:
        flags = down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP;
        break;
    case MouseButton::Middle:
        flags = down ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP;
        break;
    }
    std::lock_guard lock(held_mutex_);
    input_->mouse_event(flags, 0, 0, 0, 0);
    held_.button(flags);
}

void Win32Synthesizer::scroll(int steps) {
    std::lock_guard lock(held_mutex_);
    input_->mouse_event(MOUSEEVENTF_WHEEL, 0, 0, steps * WHEEL_DELTA, 0);
}

void Win32Synthesizer::key(const std::string& name, bool /*down*/) {
    throw Error("The key " + name + " has no key code, which Windows playback needs");
}

void Win32Synthesizer::key(const KeyStroke& stroke, bool down) {
    std::uint32_t flags = stroke.extended ? KEYEVENTF_EXTENDEDKEY : 0;
    if (!down) {
        flags |= KEYEVENTF_KEYUP;
    }
    std::lock_guard lock(held_mutex_);
    press_key(stroke.code, flags);
}

void Win32Synthesizer::press_key(std::uint8_t vk, std::uint32_t flags) {
    input_->keybd_event(vk, 0, flags, 0);
    held_.key(vk, flags);
}

void Win32Synthesizer::type_text(const std::string& utf8) {
    std::lock_guard lock(held_mutex_);
    input_->set_clipboard_text(utf8);
    // Left Ctrl (162) and V (86): the focused application pastes the text.
    // Either key held by the script before is released by the paste too.
    press_key(162, 0);
    press_key(86, 0);
    press_key(86, KEYEVENTF_KEYUP);
    press_key(162, KEYEVENTF_KEYUP);
}

bool Win32Synthesizer::holds_nothing() {
    std::lock_guard lock(held_mutex_);
    return held_.empty();
}

void Win32Synthesizer::release_all() {
    std::lock_guard lock(held_mutex_);
    held_.release_all(*input_);
}

void Win32Synthesizer::release_for_pause() {
    std::lock_guard lock(held_mutex_);
    held_.release_for_pause(*input_);
}

void Win32Synthesizer::press_again() {
    std::lock_guard lock(held_mutex_);
    held_.press_again(*input_);
}

} // namespace reprisa::win32
