#include "input/Platform.h"

#include "platform/evdev/EvdevListener.h"
#include "platform/uinput/UinputSynthesizer.h"
#include "platform/x11/XRecordListener.h"
#include "platform/x11/XSession.h"
#include "platform/x11/XTestSynthesizer.h"
#include "Util/Error.h"
#include "Util/Log.h"

#include <cstdlib>
#include <optional>

namespace reprisa {
namespace {

// Set by configure_input on the main thread before any runner starts, read
// only after; a program that never calls it plays through X11.
struct Choice {
    std::string backend = "x11";
    int width = 0;
    int height = 0;
    std::string layout;
    std::string failure; // why playback cannot start, raised when it is asked to
} chosen;

// Why this is a Wayland session, or nothing when it is not.
std::optional<std::string> wayland_session() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    if (type != nullptr && std::string_view(type) == "wayland") {
        return "the session is Wayland (XDG_SESSION_TYPE=wayland)";
    }
    const char* display = std::getenv("WAYLAND_DISPLAY");
    if (display != nullptr && *display != '\0') {
        return std::string("the session is Wayland (WAYLAND_DISPLAY=") + display + ")";
    }
    return std::nullopt;
}

} // namespace

std::string configure_input(const InputOptions& options) {
    if (!options.backend.empty() && options.backend != "x11" && options.backend != "uinput") {
        return "argument --backend: invalid choice: '" + options.backend + "' (choose from 'x11', 'uinput')";
    }
    Choice choice;
    choice.layout = options.layout;
    std::string reason;
    std::optional<x11::XSessionProbe> x;
    if (!options.backend.empty()) {
        choice.backend = options.backend;
        reason = "--backend " + options.backend;
    } else if (auto wayland = wayland_session()) {
        choice.backend = "uinput";
        reason = *wayland;
    } else {
        x = x11::probe_x_session();
        choice.backend = x->usable ? "x11" : "uinput";
        reason = x->why;
    }
    if (choice.backend == "x11") {
        spdlog::info("Input backend: x11, since {}", reason);
        chosen = choice;
        return {};
    }

    // The compositor's outputs are not read yet: the size is given or X's.
    if (!x) {
        x = x11::probe_x_session();
    }
    std::string size_from = "--screen";
    if (options.screen_width > 0 && options.screen_height > 0) {
        choice.width = options.screen_width;
        choice.height = options.screen_height;
    } else {
        if (x->width <= 0 || x->height <= 0) {
            const std::string size = "the uinput backend needs the desktop's size: give it with --screen WxH";
            if (!options.backend.empty()) {
                return x->why + ", and " + size;
            }
            // Chosen for want of a display: the run fails as one without a
            // display always has (logged, exit 1), and says what would help.
            choice.failure = "Cannot open display (" + x->why + "), and " + size;
            spdlog::info("Input backend: uinput, since {}; no desktop size", reason);
            chosen = choice;
            return {};
        }
        choice.width = x->width;
        choice.height = x->height;
        size_from = "the X screen";
    }
    spdlog::info("Input backend: uinput, since {}; desktop {}x{} from {}", reason, choice.width, choice.height,
                 size_from);
    chosen = choice;
    return {};
}

std::shared_ptr<InputSynthesizer> create_input_synthesizer() {
    if (!chosen.failure.empty()) {
        throw Error(chosen.failure);
    }
    if (chosen.backend == "uinput") {
        return std::make_shared<UinputSynthesizer>(uinput::create_libevdev_device(), chosen.width, chosen.height,
                                                   chosen.layout);
    }
    return std::make_shared<XTestSynthesizer>();
}

std::optional<std::pair<int, int>> recording_desktop_size() {
    if (!chosen.failure.empty()) {
        throw Error(chosen.failure);
    }
    if (chosen.backend == "uinput") {
        return std::pair{chosen.width, chosen.height};
    }
    return std::nullopt;
}

std::shared_ptr<InputListener> create_input_listener() {
    if (chosen.backend == "uinput") {
        return std::make_shared<EvdevListener>(chosen.width, chosen.height, chosen.layout);
    }
    return std::make_shared<XRecordListener>();
}

} // namespace reprisa
