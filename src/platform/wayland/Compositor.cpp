#include "platform/wayland/Compositor.h"

#include "Util/Log.h"
#include "xdg-output-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace reprisa::wayland {

Area logical_area(const OutputReport& output) {
    if (output.logical && output.logical->width > 0 && output.logical->height > 0) {
        return *output.logical;
    }
    const bool turned = (output.transform & 1) != 0; // 90, 270 and their flipped forms
    const int scale = std::max(output.scale, 1);
    const int width = turned ? output.mode_height : output.mode_width;
    const int height = turned ? output.mode_width : output.mode_height;
    return {output.x, output.y, width / scale, height / scale};
}

Area desktop_union(const std::vector<Area>& areas) {
    bool any = false;
    // Outputs placed near the ends of int reach past them.
    std::int64_t left = 0, top = 0, right = 0, bottom = 0;
    for (const Area& area : areas) {
        if (area.width <= 0 || area.height <= 0) {
            continue;
        }
        const std::int64_t area_right = std::int64_t(area.x) + area.width;
        const std::int64_t area_bottom = std::int64_t(area.y) + area.height;
        left = any ? std::min<std::int64_t>(left, area.x) : area.x;
        top = any ? std::min<std::int64_t>(top, area.y) : area.y;
        right = any ? std::max(right, area_right) : area_right;
        bottom = any ? std::max(bottom, area_bottom) : area_bottom;
        any = true;
    }
    if (!any) {
        return {};
    }
    const std::int64_t width = right - left;
    const std::int64_t height = bottom - top;
    if (width > kMaxDesktopSide || height > kMaxDesktopSide) {
        spdlog::warn("The compositor's outputs span {}x{} pixels; the desktop is taken as at most {} a side", width,
                     height, kMaxDesktopSide);
    }
    return Area{static_cast<int>(left), static_cast<int>(top),
                static_cast<int>(std::min<std::int64_t>(width, kMaxDesktopSide)),
                static_cast<int>(std::min<std::int64_t>(height, kMaxDesktopSide))};
}

std::string read_keymap_text(int fd, std::uint32_t size) {
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        spdlog::warn("The compositor's keymap is not a readable file; typed text goes through another layout");
        return {};
    }
    if (status.st_size < static_cast<off_t>(size)) {
        spdlog::warn("The compositor's keymap holds {} bytes of the {} it announced; typed text goes through another "
                     "layout",
                     static_cast<long long>(status.st_size), size);
        return {};
    }
    std::string text(size, '\0');
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = pread(fd, text.data() + done, size - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // Cut since fstat, or unreadable.
            spdlog::warn("The compositor's keymap could not be read whole ({} of {} bytes{}); typed text goes "
                         "through another layout",
                         done, size, got < 0 ? std::string(": ") + std::strerror(errno) : std::string());
            return {};
        }
        done += static_cast<std::size_t>(got);
    }
    // The text ends with a NUL inside `size`.
    text.resize(strnlen(text.c_str(), size));
    return text;
}

namespace {

// A keymap is tens of kilobytes; a compositor that offers more is not believed.
constexpr std::uint32_t kMaxKeymapBytes = 16u << 20;

struct Output {
    wl_output* output = nullptr;
    zxdg_output_v1* xdg = nullptr;
    OutputReport report;
    Area xdg_area;
};

// Everything one probe binds; lives on the probing thread's stack, and the
// listeners below reach it through their data pointer.
struct Session {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    zxdg_output_manager_v1* xdg_manager = nullptr;
    std::vector<std::unique_ptr<Output>> outputs;
    std::vector<wl_seat*> seats;
    wl_keyboard* keyboard = nullptr;
    std::string keymap;

    ~Session() {
        for (auto& output : outputs) {
            if (output->xdg != nullptr) {
                zxdg_output_v1_destroy(output->xdg);
            }
            wl_output_destroy(output->output);
        }
        if (keyboard != nullptr) {
            wl_keyboard_destroy(keyboard);
        }
        for (wl_seat* seat : seats) {
            wl_seat_destroy(seat);
        }
        if (xdg_manager != nullptr) {
            zxdg_output_manager_v1_destroy(xdg_manager);
        }
        if (registry != nullptr) {
            wl_registry_destroy(registry);
        }
        if (display != nullptr) {
            wl_display_disconnect(display);
        }
    }
};

const wl_output_listener kOutputListener = {
    [](void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*, const char*,
       int32_t transform) {
        auto* output = static_cast<Output*>(data);
        output->report.x = x;
        output->report.y = y;
        output->report.transform = transform;
    },
    [](void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
        if ((flags & WL_OUTPUT_MODE_CURRENT) != 0) {
            auto* output = static_cast<Output*>(data);
            output->report.mode_width = width;
            output->report.mode_height = height;
        }
    },
    [](void*, wl_output*) {},
    [](void* data, wl_output*, int32_t factor) { static_cast<Output*>(data)->report.scale = factor; },
    [](void*, wl_output*, const char*) {},
    [](void*, wl_output*, const char*) {},
};

const zxdg_output_v1_listener kXdgOutputListener = {
    [](void* data, zxdg_output_v1*, int32_t x, int32_t y) {
        auto* output = static_cast<Output*>(data);
        output->xdg_area.x = x;
        output->xdg_area.y = y;
    },
    [](void* data, zxdg_output_v1*, int32_t width, int32_t height) {
        auto* output = static_cast<Output*>(data);
        output->xdg_area.width = width;
        output->xdg_area.height = height;
        output->report.logical = output->xdg_area;
    },
    [](void*, zxdg_output_v1*) {},
    [](void*, zxdg_output_v1*, const char*) {},
    [](void*, zxdg_output_v1*, const char*) {},
};

void read_keymap(Session& session, uint32_t format, int32_t fd, uint32_t size) {
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && session.keymap.empty() && size > 0 && size <= kMaxKeymapBytes) {
        session.keymap = read_keymap_text(fd, size);
    }
    close(fd);
}

const wl_keyboard_listener kKeyboardListener = {
    [](void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
        read_keymap(*static_cast<Session*>(data), format, fd, size);
    },
    [](void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {},
    [](void*, wl_keyboard*, uint32_t, wl_surface*) {},
    [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {},
    [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {},
    [](void*, wl_keyboard*, int32_t, int32_t) {},
};

const wl_seat_listener kSeatListener = {
    [](void* data, wl_seat* seat, uint32_t capabilities) {
        auto* session = static_cast<Session*>(data);
        if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0 && session->keyboard == nullptr) {
            session->keyboard = wl_seat_get_keyboard(seat);
            wl_keyboard_add_listener(session->keyboard, &kKeyboardListener, session);
        }
    },
    [](void*, wl_seat*, const char*) {},
};

const wl_registry_listener kRegistryListener = {
    [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
        auto* session = static_cast<Session*>(data);
        const std::string_view which = interface;
        if (which == wl_output_interface.name) {
            auto output = std::make_unique<Output>();
            output->output = static_cast<wl_output*>(
                wl_registry_bind(registry, name, &wl_output_interface, std::min<uint32_t>(version, 2)));
            wl_output_add_listener(output->output, &kOutputListener, output.get());
            session->outputs.push_back(std::move(output));
        } else if (which == zxdg_output_manager_v1_interface.name) {
            session->xdg_manager = static_cast<zxdg_output_manager_v1*>(
                wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, std::min<uint32_t>(version, 2)));
        } else if (which == wl_seat_interface.name) {
            auto* seat = static_cast<wl_seat*>(
                wl_registry_bind(registry, name, &wl_seat_interface, std::min<uint32_t>(version, 4)));
            wl_seat_add_listener(seat, &kSeatListener, session);
            session->seats.push_back(seat);
        }
    },
    [](void*, wl_registry*, uint32_t) {},
};

const wl_callback_listener kSyncListener = {
    [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; },
};

// wl_display_roundtrip with a deadline: a compositor that stops answering must
// not hold the program's start.
bool roundtrip(wl_display* display, std::chrono::steady_clock::time_point deadline) {
    bool done = false;
    wl_callback* callback = wl_display_sync(display);
    wl_callback_add_listener(callback, &kSyncListener, &done);
    bool ok = true;
    while (!done && ok) {
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0) {
                ok = false;
                break;
            }
        }
        if (!ok) {
            break;
        }
        if (done) {
            wl_display_cancel_read(display);
            break;
        }
        if (wl_display_flush(display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display);
            ok = false;
            break;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{wl_display_get_fd(display), POLLIN, 0};
        const int polled = left.count() > 0 ? poll(&ready, 1, static_cast<int>(left.count())) : 0;
        if (polled <= 0) {
            if (polled < 0 && errno == EINTR) {
                wl_display_cancel_read(display);
                continue;
            }
            wl_display_cancel_read(display);
            ok = false;
            break;
        }
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) {
            ok = false;
        }
    }
    wl_callback_destroy(callback);
    return ok && done;
}

} // namespace

CompositorProbe probe_compositor(std::chrono::milliseconds timeout) {
    CompositorProbe probe;
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (name == nullptr || *name == '\0') {
        probe.why = "WAYLAND_DISPLAY is not set";
        return probe;
    }
    probe.socket = name;
    Session session;
    session.display = wl_display_connect(nullptr);
    if (session.display == nullptr) {
        probe.why = "no compositor answers on '" + probe.socket + "' (" + std::strerror(errno) + ")";
        return probe;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    session.registry = wl_display_get_registry(session.display);
    wl_registry_add_listener(session.registry, &kRegistryListener, &session);
    // The globals; then the outputs' and seats' first events, which ask for
    // xdg-outputs and a keyboard; then those answers.
    bool answered = roundtrip(session.display, deadline);
    if (answered && session.xdg_manager != nullptr) {
        for (auto& output : session.outputs) {
            output->xdg = zxdg_output_manager_v1_get_xdg_output(session.xdg_manager, output->output);
            zxdg_output_v1_add_listener(output->xdg, &kXdgOutputListener, output.get());
        }
    }
    answered = answered && roundtrip(session.display, deadline) && roundtrip(session.display, deadline);
    if (!answered) {
        const int error = wl_display_get_error(session.display);
        probe.why = "the compositor on '" + probe.socket + "' did not answer" +
                    (error != 0 ? std::string(" (") + std::strerror(error) + ")" : std::string(" in time"));
        return probe;
    }
    probe.reached = true;
    for (const auto& output : session.outputs) {
        probe.outputs.push_back(logical_area(output->report));
    }
    probe.desktop = desktop_union(probe.outputs);
    probe.keymap = std::move(session.keymap);
    probe.why = "the compositor on '" + probe.socket + "'";
    return probe;
}

} // namespace reprisa::wayland
