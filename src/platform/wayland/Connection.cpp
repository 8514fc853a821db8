#include "platform/wayland/Connection.h"

#include "xdg-output-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace reprisa::wayland {
namespace {

using Clock = std::chrono::steady_clock;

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

const wl_callback_listener kSyncListener = {
    [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; },
};

} // namespace

Connection::~Connection() {
    for (auto& output : outputs) {
        if (output->xdg != nullptr) {
            zxdg_output_v1_destroy(output->xdg);
        }
        wl_output_destroy(output->output);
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

bool Connection::bind(wl_registry* from, std::uint32_t name, std::string_view interface, std::uint32_t version) {
    if (interface == wl_output_interface.name) {
        auto output = std::make_unique<Output>();
        output->output =
            static_cast<wl_output*>(wl_registry_bind(from, name, &wl_output_interface, std::min<uint32_t>(version, 2)));
        wl_output_add_listener(output->output, &kOutputListener, output.get());
        outputs.push_back(std::move(output));
        return true;
    }
    if (interface == zxdg_output_manager_v1_interface.name && xdg_manager == nullptr) {
        xdg_manager = static_cast<zxdg_output_manager_v1*>(
            wl_registry_bind(from, name, &zxdg_output_manager_v1_interface, std::min<uint32_t>(version, 2)));
        return true;
    }
    return false;
}

bool Connection::open(const wl_registry_listener& listener, void* data, int rounds, std::chrono::milliseconds timeout,
                      std::string& why_not) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (name == nullptr || *name == '\0') {
        why_not = "WAYLAND_DISPLAY is not set";
        return false;
    }
    socket = name;
    display = wl_display_connect(nullptr);
    if (display == nullptr) {
        why_not = "no compositor answers on '" + socket + "' (" + std::strerror(errno) + ")";
        return false;
    }
    const auto deadline = Clock::now() + timeout;
    registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, data);
    bool answered = roundtrip(display, deadline);
    if (answered && xdg_manager != nullptr) {
        for (auto& output : outputs) {
            output->xdg = zxdg_output_manager_v1_get_xdg_output(xdg_manager, output->output);
            zxdg_output_v1_add_listener(output->xdg, &kXdgOutputListener, output.get());
        }
    }
    for (int round = 1; round < rounds && answered; ++round) {
        answered = roundtrip(display, deadline);
    }
    if (!answered) {
        why_not = failure(display, "the compositor on '" + socket + "' did not answer");
        return false;
    }
    return true;
}

bool dispatch_until(wl_display* display, const bool& done, Clock::time_point deadline) {
    while (!done) {
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0) {
                return false;
            }
        }
        if (done) {
            wl_display_cancel_read(display);
            return true;
        }
        if (wl_display_flush(display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display);
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd ready{wl_display_get_fd(display), POLLIN, 0};
        const int polled = left.count() > 0 ? poll(&ready, 1, static_cast<int>(left.count())) : 0;
        if (polled <= 0) {
            const bool interrupted = polled < 0 && errno == EINTR;
            wl_display_cancel_read(display);
            if (interrupted) {
                continue;
            }
            return false;
        }
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) {
            return false;
        }
    }
    return true;
}

bool roundtrip(wl_display* display, Clock::time_point deadline) {
    bool done = false;
    wl_callback* callback = wl_display_sync(display);
    wl_callback_add_listener(callback, &kSyncListener, &done);
    const bool ok = dispatch_until(display, done, deadline);
    wl_callback_destroy(callback);
    return ok;
}

std::string failure(wl_display* display, const std::string& what) {
    const int error = wl_display_get_error(display);
    return what + (error != 0 ? std::string(" (") + std::strerror(error) + ")" : std::string(" in time"));
}

} // namespace reprisa::wayland
