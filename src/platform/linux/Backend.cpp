#include "input/Platform.h"

#include "platform/evdev/EvdevListener.h"
#include "platform/linux/InputDevices.h"
#include "platform/uinput/UinputSynthesizer.h"
#include "platform/uinput/XkbLayout.h"
#include "platform/wayland/Compositor.h"
#include "platform/wayland/WaylandDesktopView.h"
#include "platform/x11/XDesktopView.h"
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
    std::string keymap; // the compositor's, used when no layout is named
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

// Typed text goes through --layout, else the compositor's keymap, else
// XKB_DEFAULT_LAYOUT, else "us"; the log says which.
void choose_layout(Choice& choice, const std::optional<wayland::CompositorProbe>& compositor) {
    if (!choice.layout.empty()) {
        spdlog::info("Typed text uses the keyboard layout '{}' from --layout", choice.layout);
        return;
    }
    if (compositor && !compositor->keymap.empty()) {
        try {
            const std::string name = uinput::XkbLayout::from_keymap(compositor->keymap).name();
            spdlog::info("Typed text uses the compositor's keymap ({})", name);
            choice.keymap = compositor->keymap;
            return;
        } catch (const Error& error) {
            spdlog::warn("{}; typed text goes through another layout", error.what());
        }
    }
    const char* from_environment = std::getenv("XKB_DEFAULT_LAYOUT");
    if (from_environment != nullptr && *from_environment != '\0') {
        spdlog::info("Typed text uses the keyboard layout '{}' from XKB_DEFAULT_LAYOUT", from_environment);
    } else {
        spdlog::info("Typed text uses the keyboard layout 'us': no --layout, compositor keymap or XKB_DEFAULT_LAYOUT");
    }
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
        reason = options.backend_source.empty() ? "--backend " + options.backend : options.backend_source;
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

    // The compositor gives the desktop's size and the keymap where it runs.
    const bool size_given = options.screen_width > 0 && options.screen_height > 0;
    std::optional<wayland::CompositorProbe> compositor;
    if (!size_given || options.layout.empty()) {
        compositor = wayland::probe_compositor();
        spdlog::debug("Compositor: {}", compositor->why);
    }
    if (!x) {
        x = x11::probe_x_session();
    }
    std::string size_from;
    if (size_given) {
        choice.width = options.screen_width;
        choice.height = options.screen_height;
        size_from = "--screen";
    } else if (compositor && compositor->desktop.width > 0 && compositor->desktop.height > 0) {
        choice.width = compositor->desktop.width;
        choice.height = compositor->desktop.height;
        size_from = "the compositor's outputs";
    } else if (x->width > 0 && x->height > 0) {
        choice.width = x->width;
        choice.height = x->height;
        size_from = "the X screen";
    } else {
        const std::string why_not =
            compositor->reached ? "the compositor on '" + compositor->socket + "' has no output" : compositor->why;
        spdlog::info("Input backend: uinput, since {}; no desktop size", reason);
        return "the uinput backend needs the desktop's size, and neither a compositor nor X gives it (" + why_not +
               "; " + x->why + "): give it with --screen WxH";
    }
    spdlog::info("Input backend: uinput, since {}; desktop {}x{} from {}", reason, choice.width, choice.height,
                 size_from);
    choose_layout(choice, compositor);
    if (options.records && choice.keymap.empty()) {
        // Without its layout the listener names no character key: a recording would lose every one.
        try {
            uinput::XkbLayout check(choice.layout);
        } catch (const Error& error) {
            const char* from_environment = std::getenv("XKB_DEFAULT_LAYOUT");
            const std::string source = !choice.layout.empty() ? "argument --layout: "
                                       : from_environment != nullptr && *from_environment != '\0'
                                           ? "XKB_DEFAULT_LAYOUT: "
                                           : "";
            return source + error.what() + ", so character keys cannot be recorded";
        }
    }
    chosen = choice;
    return {};
}

std::shared_ptr<InputSynthesizer> create_input_synthesizer() {
    if (chosen.backend == "uinput") {
        return std::make_shared<UinputSynthesizer>(uinput::create_libevdev_device(), chosen.width, chosen.height,
                                                   chosen.layout, chosen.keymap);
    }
    return std::make_shared<XTestSynthesizer>();
}

std::optional<std::pair<int, int>> recording_desktop_size() {
    if (chosen.backend == "uinput") {
        return std::pair{chosen.width, chosen.height};
    }
    return std::nullopt;
}

std::string recording_input_problem() {
    return chosen.backend == "uinput" ? input_devices_problem("/dev/input") : std::string();
}

std::shared_ptr<InputListener> create_input_listener() {
    if (chosen.backend == "uinput") {
        auto listener =
            std::make_shared<EvdevListener>(chosen.width, chosen.height, chosen.layout, "/dev/input", chosen.keymap);
        listener->set_pointer_source(x11::x_pointer_position);
        return listener;
    }
    return std::make_shared<XRecordListener>();
}

// Windows and pixels through X (Xwayland in a Wayland session); pictures in a
// Wayland session from the compositor, which Xwayland cannot see past its own
// windows.
std::shared_ptr<DesktopView> create_desktop_view() {
    auto x = std::make_shared<XDesktopView>();
    if (chosen.backend == "uinput" && wayland_session()) {
        return std::make_shared<WaylandDesktopView>(std::move(x));
    }
    return x;
}

} // namespace reprisa
