#pragma once

#include "input/InputSynthesizer.h"
#include "platform/uinput/UinputDevice.h"
#include "platform/uinput/XkbLayout.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace reprisa {

// Input synthesis through one virtual device of the kernel, which every
// display server and the console read like a real one. Its absolute axes run
// from 0 to the desktop's width and height less one, so an axis value is the
// pixel. Created on the main thread, then used by one runner thread at a time;
// no field is shared between threads.
class UinputSynthesizer final : public InputSynthesizer {
public:
    static constexpr const char* kDeviceName = "Reprisa virtual input";

    // Makes the device; throws when the size is not positive or the device
    // cannot be made. Characters are typed with the keys that give them on
    // `layout` (XkbLayout names it), else on `keymap` (a compiled keymap's
    // text, such as the compositor's), else on the default layout; read at the
    // first character, so that key names play where no layouts are installed.
    UinputSynthesizer(std::unique_ptr<uinput::UinputDevice> device, int width, int height,
                      const std::string& layout = {}, const std::string& keymap = {});

    // The device's capabilities for a desktop of this size.
    static uinput::DeviceCapabilities capabilities(int width, int height);

    int screen_width() override { return width_; }
    int screen_height() override { return height_; }
    void move_to(int x, int y) override;
    void button(MouseButton button, bool down) override;
    void scroll(int steps) override;
    void key(const std::string& name, bool down) override;
    void type_text(const std::string& utf8) override;
    // Releases keys last pressed first, then buttons. Destroying the device
    // also makes the kernel release whatever it still holds.
    void release_all() override;
    void release_for_pause() override;
    void press_again() override;

private:
    void press(unsigned code, bool down, std::vector<unsigned>& held);
    void release_all_held();
    // The stroke of a character, or an error naming it and the layout.
    uinput::KeyStroke stroke_for(char32_t character);

    std::string layout_name_;
    std::string keymap_;
    std::optional<uinput::XkbLayout> layout_;
    std::unique_ptr<uinput::UinputDevice> device_;
    int width_;
    int height_;
    std::vector<unsigned> held_keys_; // in the order they went down
    std::vector<unsigned> held_buttons_;
    // What release_for_pause() set aside, in the order it went down.
    std::vector<unsigned> paused_keys_;
    std::vector<unsigned> paused_buttons_;
};

} // namespace reprisa
