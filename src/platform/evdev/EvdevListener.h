#pragma once

#include "input/InputListener.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace reprisa {

// The global input listener through the kernel's input devices
// (/dev/input/event*), which every desktop and the console share. Each started
// listener opens every keyboard, mouse and touchpad there but the virtual
// device playback writes to, picks up devices plugged in later, and goes on
// without one that is unplugged. Pointer positions are followed from where
// the pointer source says the pointer is, else from the desktop's centre, so
// on relative devices (mice, touchpads) they are only as right as that start. Created and destroyed on one thread; each
// started listener calls back on a thread of its own.
class EvdevListener final : public InputListener {
public:
    // `layout` names characters as XkbLayout reads it; `directory` is where
    // the device nodes appear.
    EvdevListener(int width, int height, std::string layout, std::string directory = "/dev/input",
                  std::string keymap_text = {});
    ~EvdevListener() override;

    // Each returns once the devices present are open, so input that comes
    // afterwards is heard. They throw reprisa::Error naming the device and the
    // fix when one cannot be read for want of rights.
    void start_mouse(MouseCallbacks callbacks) override;
    void start_keyboard(KeyboardCallbacks callbacks) override;
    // Keyboards only, without autorepeat.
    void start_key_watch(KeyboardCallbacks callbacks, std::vector<std::string> names = {}) override;

    // Asked once per start_mouse, on the caller's thread.
    using PointerSource = std::function<std::optional<std::pair<int, int>>()>;
    void set_pointer_source(PointerSource source) { pointer_source_ = std::move(source); }
    // Once a mouse or touchpad has been opened: its motion is summed, which
    // the desktop may have accelerated.
    bool positions_approximate() const override { return relative_seen_; }
    // Keeps nothing: the kernel lets a reader keep keys from the others only
    // by grabbing the whole device, which would take every key. Says so once.
    void keep_hotkeys(const std::vector<std::string>& hotkeys) override;

    class Watch;

private:
    int width_;
    int height_;
    std::string layout_;
    std::string directory_;
    std::string keymap_text_; // the compositor's, when it gave one
    PointerSource pointer_source_;
    std::atomic<bool> relative_seen_{false}; // written by the watch threads
    std::vector<std::unique_ptr<Watch>> watches_;
};

} // namespace reprisa
