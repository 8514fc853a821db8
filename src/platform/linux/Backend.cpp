// Both Linux backends, x11 and uinput, and the factories of each.

#include "input/Platform.h"

#include "platform/evdev/EvdevListener.h"
#include "platform/linux/InputDevices.h"
#include "platform/uinput/UinputSynthesizer.h"
#include "platform/uinput/XkbLayout.h"
#include "platform/wayland/Compositor.h"
#include "platform/x11/XDesktopView.h"
#include "platform/x11/XKeyNames.h"
#include "platform/x11/XRecordListener.h"
#include "platform/x11/XSession.h"
#include "platform/x11/XTestSynthesizer.h"
#include "Util/Error.h"
#include "Util/Log.h"
#include "Util/Utf8.h"
#include "input/KeyVocabulary.h"

#include <cstdlib>
#include <optional>

namespace reprisa {
namespace {

// What the uinput backend's factories are made with.
struct Choice {
    int width = 0;
    int height = 0;
    std::string layout;
    std::string keymap; // the compositor's, used when no layout is named
};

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

Backend x11_backend(std::string reason) {
    Backend backend;
    backend.kind = BackendKind::x11;
    backend.reason = std::move(reason);
    backend.create_input_synthesizer = [] { return std::make_shared<XTestSynthesizer>(); };
    backend.create_input_listener = [] { return std::make_shared<XRecordListener>(); };
    backend.create_desktop_view = [] { return std::make_shared<XDesktopView>(); };
    backend.recording_input_problem = [] { return std::string(); };
    return backend;
}

// Plugins still look at the desktop through X where it runs (XWayland).
Backend uinput_backend(std::string reason, const Choice& choice) {
    Backend backend;
    backend.kind = BackendKind::uinput;
    backend.reason = std::move(reason);
    backend.recording_desktop_size = std::pair{choice.width, choice.height};
    backend.create_input_synthesizer = [choice] {
        return std::make_shared<UinputSynthesizer>(uinput::create_libevdev_device(), choice.width, choice.height,
                                                   choice.layout, choice.keymap);
    };
    backend.create_input_listener = [choice] {
        auto listener =
            std::make_shared<EvdevListener>(choice.width, choice.height, choice.layout, "/dev/input", choice.keymap);
        listener->set_pointer_source(x11::x_pointer_position);
        return listener;
    };
    backend.create_desktop_view = [] { return std::make_shared<XDesktopView>(); };
    backend.recording_input_problem = [] { return input_devices_problem("/dev/input"); };
    return backend;
}

constexpr std::array kLinuxBackends{BackendKind::x11, BackendKind::uinput};

} // namespace

std::vector<BackendKind> selectable_backends() {
    return {kLinuxBackends.begin(), kLinuxBackends.end()};
}

Backend configure_input(const InputOptions& options) {
    check_backend_served(options.backend, kLinuxBackends);
    Choice choice;
    choice.layout = options.layout;
    BackendKind kind = BackendKind::x11;
    std::string reason;
    std::optional<x11::XSessionProbe> x;
    if (options.backend) {
        kind = *options.backend;
        reason =
            options.backend_source.empty() ? "--backend " + std::string(backend_name(kind)) : options.backend_source;
    } else if (auto wayland = wayland_session()) {
        kind = BackendKind::uinput;
        reason = *wayland;
    } else {
        x = x11::probe_x_session();
        kind = x->usable ? BackendKind::x11 : BackendKind::uinput;
        reason = x->why;
    }
    if (kind == BackendKind::x11) {
        spdlog::info("Input backend: x11, since {}", reason);
        return x11_backend(std::move(reason));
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
        throw InputOptionError(
            "the uinput backend needs the desktop's size, and neither a compositor nor X gives it (" + why_not + "; " +
            x->why + "): give it with --screen WxH");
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
            throw InputOptionError(source + error.what() + ", so character keys cannot be recorded");
        }
    }
    return uinput_backend(std::move(reason), choice);
}

// Both backends type through X's keysyms and the key vocabulary.
bool playable_key_name(std::string_view name) {
    if (keys::keysym_for_name(name)) {
        return true;
    }
    const std::u32string characters = utf8::decode(name);
    return characters.size() == 1 && xkey::keysym_for_char(characters[0]);
}

} // namespace reprisa
