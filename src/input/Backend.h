#pragma once

#include "Util/Error.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace reprisa {

class InputSynthesizer;
class InputListener;
class DesktopView;

// The ways a run reaches a system's input. A build serves those of the system
// it targets (platform/<system>): Linux x11 (XTest and XRecord) and uinput
// (the kernel's devices), Windows and macOS one each.
enum class BackendKind { x11, uinput, windows, macos };

// The name that --backend, config.ini's Backend= and the log use.
constexpr std::string_view backend_name(BackendKind kind) {
    switch (kind) {
    case BackendKind::x11:
        return "x11";
    case BackendKind::uinput:
        return "uinput";
    case BackendKind::windows:
        return "windows";
    case BackendKind::macos:
        return "macos";
    }
    return {};
}

inline constexpr std::array kBackendKinds{BackendKind::x11, BackendKind::uinput, BackendKind::windows,
                                          BackendKind::macos};

// The backend a text names; none for a text that is no backend's name.
constexpr std::optional<BackendKind> backend_named(std::string_view name) {
    for (const BackendKind kind : kBackendKinds) {
        if (backend_name(kind) == name) {
            return kind;
        }
    }
    return std::nullopt;
}

// The backend a program runs on, with what it makes: chosen once at start by
// configure_input on the main thread and then only read, so copies may be
// handed to any thread. Every factory is set.
struct Backend {
    BackendKind kind = BackendKind::x11;
    // Why this one: "--backend x11", "the session is Wayland (...)", as the log says it.
    std::string reason;

    // The desktop's size in pixels when it is known without making anything
    // that plays (the uinput backend's size), for a program that only
    // records: a virtual device made just to ask would be one more keyboard
    // and mouse on the desktop. Empty where the synthesiser tells it.
    std::optional<std::pair<int, int>> recording_desktop_size;

    // The input synthesiser, on a display connection of its own. Throws when
    // the display cannot be reached.
    std::function<std::shared_ptr<InputSynthesizer>()> create_input_synthesizer;
    // The global input listener; it reaches the display only when it starts.
    std::function<std::shared_ptr<InputListener>()> create_input_listener;
    // What plugins may look at on the desktop (windows, pixels) on a display
    // connection of its own, opened when first used; a backend that sees
    // neither gives a view that says so.
    std::function<std::shared_ptr<DesktopView>()> create_desktop_view;
    // Why the listener would hear nothing at all (the uinput backend without
    // one readable keyboard or mouse), with what to do about it; else an empty
    // text. Asked once before recording starts.
    std::function<std::string()> recording_input_problem;
};

// What configure_input refuses in the options it was given (no desktop size,
// a layout that cannot be built), worded as a usage error's text.
class InputOptionError : public Error {
public:
    using Error::Error;
};

// Refuses a named backend that is none of those a build serves.
inline void check_backend_served(std::optional<BackendKind> named, std::span<const BackendKind> served) {
    for (const BackendKind kind : served) {
        if (named == kind) {
            return;
        }
    }
    if (named) {
        throw InputOptionError("The " + std::string(backend_name(*named)) + " backend is not part of this build");
    }
}

} // namespace reprisa
