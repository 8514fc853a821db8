#pragma once

#include "input/InputListener.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace reprisa {

// The global input listener on X11, through the RECORD extension. Each started
// listener has its own context and data connection, and a thread that blocks in
// the server's stream of recorded input, so an idle listener costs nothing.
// The key watch takes XInput 2 raw key events instead, where the server has them.
// Created and destroyed on one thread; the callbacks run on the listener threads.
class XHotkeyGrab;

class XRecordListener : public InputListener {
public:
    // An empty display name means $DISPLAY.
    explicit XRecordListener(std::string display_name = {});
    ~XRecordListener() override;

    // Both return once the server records for the new listener, so input that
    // arrives afterwards is seen. They throw reprisa::Error when the display
    // cannot be opened or offers no RECORD extension.
    void start_mouse(MouseCallbacks callbacks) override;
    void start_keyboard(KeyboardCallbacks callbacks) override;
    // Records keys as start_keyboard does where the server lacks XInput 2.1.
    void start_key_watch(KeyboardCallbacks callbacks, std::vector<std::string> names = {}) override;
    // Grabs the hotkeys' keys on a connection of their own (XHotkeyGrab).
    void keep_hotkeys(const std::vector<std::string>& hotkeys) override;

    class Channel;
    class KeyWatch;

private:
    void start(std::unique_ptr<Channel> channel);

    std::string display_name_;
    std::vector<std::unique_ptr<Channel>> channels_;
    std::vector<std::unique_ptr<KeyWatch>> key_watches_;
    std::unique_ptr<XHotkeyGrab> hotkey_grab_;
};

} // namespace reprisa
