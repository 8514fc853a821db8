#include "platform/wayland/Compositor.h"

#include "Util/Log.h"
#include "platform/wayland/Connection.h"

#include <wayland-client.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

// Everything one probe binds; lives on the probing thread's stack, and the
// listeners below reach it through their data pointer.
struct Session {
    Connection connection;
    std::vector<wl_seat*> seats;
    wl_keyboard* keyboard = nullptr;
    std::string keymap;

    ~Session() {
        if (keyboard != nullptr) {
            wl_keyboard_destroy(keyboard);
        }
        for (wl_seat* seat : seats) {
            wl_seat_destroy(seat);
        }
    }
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
        if (session->connection.bind(registry, name, which, version)) {
            return;
        }
        if (which == wl_seat_interface.name) {
            auto* seat = static_cast<wl_seat*>(
                wl_registry_bind(registry, name, &wl_seat_interface, std::min<uint32_t>(version, 4)));
            wl_seat_add_listener(seat, &kSeatListener, session);
            session->seats.push_back(seat);
        }
    },
    [](void*, wl_registry*, uint32_t) {},
};

} // namespace

CompositorProbe probe_compositor(std::chrono::milliseconds timeout) {
    CompositorProbe probe;
    Session session;
    // The globals; then the outputs' and seats' first events, which ask for
    // xdg-outputs and a keyboard; then those answers.
    const bool answered = session.connection.open(kRegistryListener, &session, 3, timeout, probe.why);
    probe.socket = session.connection.socket;
    if (!answered) {
        return probe;
    }
    probe.reached = true;
    for (const auto& output : session.connection.outputs) {
        probe.outputs.push_back(logical_area(output->report));
    }
    probe.desktop = desktop_union(probe.outputs);
    probe.keymap = std::move(session.keymap);
    probe.why = "the compositor on '" + probe.socket + "'";
    return probe;
}

} // namespace reprisa::wayland
