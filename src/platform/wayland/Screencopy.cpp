#include "platform/wayland/Screencopy.h"

#include "Util/Error.h"
#include "input/ScreenCapture.h"
#include "platform/wayland/Compositor.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace reprisa::wayland {
namespace {

using Clock = std::chrono::steady_clock;

struct CopyOutput {
    wl_output* output = nullptr;
    zxdg_output_v1* xdg = nullptr;
    OutputReport report;
    Area xdg_area;
};

} // namespace

// What one connection binds; the listeners reach it through their data pointer.
struct ScreencopySession {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_shm* shm = nullptr;
    zwlr_screencopy_manager_v1* manager = nullptr;
    zxdg_output_manager_v1* xdg_manager = nullptr;
    std::vector<std::unique_ptr<CopyOutput>> outputs;

    ~ScreencopySession() {
        for (auto& output : outputs) {
            if (output->xdg != nullptr) {
                zxdg_output_v1_destroy(output->xdg);
            }
            wl_output_destroy(output->output);
        }
        if (xdg_manager != nullptr) {
            zxdg_output_manager_v1_destroy(xdg_manager);
        }
        if (manager != nullptr) {
            zwlr_screencopy_manager_v1_destroy(manager);
        }
        if (shm != nullptr) {
            wl_shm_destroy(shm);
        }
        if (registry != nullptr) {
            wl_registry_destroy(registry);
        }
        if (display != nullptr) {
            wl_display_disconnect(display);
        }
    }
};

namespace {

const wl_output_listener kOutputListener = {
    [](void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*, const char*,
       int32_t transform) {
        auto* output = static_cast<CopyOutput*>(data);
        output->report.x = x;
        output->report.y = y;
        output->report.transform = transform;
    },
    [](void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
        if ((flags & WL_OUTPUT_MODE_CURRENT) != 0) {
            auto* output = static_cast<CopyOutput*>(data);
            output->report.mode_width = width;
            output->report.mode_height = height;
        }
    },
    [](void*, wl_output*) {},
    [](void* data, wl_output*, int32_t factor) { static_cast<CopyOutput*>(data)->report.scale = factor; },
    [](void*, wl_output*, const char*) {},
    [](void*, wl_output*, const char*) {},
};

const zxdg_output_v1_listener kXdgOutputListener = {
    [](void* data, zxdg_output_v1*, int32_t x, int32_t y) {
        auto* output = static_cast<CopyOutput*>(data);
        output->xdg_area.x = x;
        output->xdg_area.y = y;
    },
    [](void* data, zxdg_output_v1*, int32_t width, int32_t height) {
        auto* output = static_cast<CopyOutput*>(data);
        output->xdg_area.width = width;
        output->xdg_area.height = height;
        output->report.logical = output->xdg_area;
    },
    [](void*, zxdg_output_v1*) {},
    [](void*, zxdg_output_v1*, const char*) {},
    [](void*, zxdg_output_v1*, const char*) {},
};

const wl_registry_listener kRegistryListener = {
    [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
        auto* session = static_cast<ScreencopySession*>(data);
        const std::string_view which = interface;
        if (which == wl_output_interface.name) {
            auto output = std::make_unique<CopyOutput>();
            output->output = static_cast<wl_output*>(
                wl_registry_bind(registry, name, &wl_output_interface, std::min<uint32_t>(version, 2)));
            wl_output_add_listener(output->output, &kOutputListener, output.get());
            session->outputs.push_back(std::move(output));
        } else if (which == wl_shm_interface.name && session->shm == nullptr) {
            session->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        } else if (which == zwlr_screencopy_manager_v1_interface.name && session->manager == nullptr) {
            // Version 1: the buffer event alone says what to copy into.
            session->manager = static_cast<zwlr_screencopy_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_screencopy_manager_v1_interface, 1));
        } else if (which == zxdg_output_manager_v1_interface.name && session->xdg_manager == nullptr) {
            session->xdg_manager = static_cast<zxdg_output_manager_v1*>(
                wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, std::min<uint32_t>(version, 2)));
        }
    },
    [](void*, wl_registry*, uint32_t) {},
};

// Dispatches the compositor's events until `done` holds or the deadline
// passes; false on a deadline or a broken connection.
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
            wl_display_cancel_read(display);
            if (polled < 0 && errno == EINTR) {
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

const wl_callback_listener kSyncListener = {
    [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; },
};

bool roundtrip(wl_display* display, Clock::time_point deadline) {
    bool done = false;
    wl_callback* callback = wl_display_sync(display);
    wl_callback_add_listener(callback, &kSyncListener, &done);
    const bool ok = dispatch_until(display, done, deadline);
    wl_callback_destroy(callback);
    return ok;
}

// One frame's answers.
struct Frame {
    std::uint32_t format = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride = 0;
    std::uint32_t flags = 0;
    bool offered = false; // the buffer event came
    bool ready = false;
    bool failed = false;
    bool finished = false; // ready or failed
};

const zwlr_screencopy_frame_v1_listener kFrameListener = {
    [](void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width, uint32_t height, uint32_t stride) {
        auto* frame = static_cast<Frame*>(data);
        frame->format = format;
        frame->width = width;
        frame->height = height;
        frame->stride = stride;
        frame->offered = true;
    },
    [](void* data, zwlr_screencopy_frame_v1*, uint32_t flags) { static_cast<Frame*>(data)->flags = flags; },
    [](void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
        auto* frame = static_cast<Frame*>(data);
        frame->ready = frame->finished = true;
    },
    [](void* data, zwlr_screencopy_frame_v1*) {
        auto* frame = static_cast<Frame*>(data);
        frame->failed = frame->finished = true;
        frame->offered = true; // a frame may fail before it offers a buffer
    },
    [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {},
    [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {},
    [](void*, zwlr_screencopy_frame_v1*) {},
};

// Shared memory the compositor copies a frame into, and its wl_buffer.
struct ShmBuffer {
    int fd = -1;
    void* data = MAP_FAILED;
    std::size_t size = 0;
    wl_buffer* buffer = nullptr;

    ~ShmBuffer() {
        if (buffer != nullptr) {
            wl_buffer_destroy(buffer);
        }
        if (data != MAP_FAILED) {
            munmap(data, size);
        }
        if (fd >= 0) {
            close(fd);
        }
    }
};

// The four 8-bit formats compositors offer; the first two are BGRA in memory
// on a little-endian machine, the other two RGBA.
constexpr std::uint32_t kArgb8888 = WL_SHM_FORMAT_ARGB8888;
constexpr std::uint32_t kXrgb8888 = WL_SHM_FORMAT_XRGB8888;
constexpr std::uint32_t kAbgr8888 = WL_SHM_FORMAT_ABGR8888;
constexpr std::uint32_t kXbgr8888 = WL_SHM_FORMAT_XBGR8888;

std::string failure(wl_display* display, const std::string& what) {
    const int error = wl_display_get_error(display);
    return what + (error != 0 ? std::string(" (") + std::strerror(error) + ")" : std::string(" in time"));
}

} // namespace

std::unique_ptr<Screencopy> Screencopy::connect(std::string& why_not, std::chrono::milliseconds timeout) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (name == nullptr || *name == '\0') {
        why_not = "WAYLAND_DISPLAY is not set";
        return nullptr;
    }
    auto session = std::make_unique<ScreencopySession>();
    session->display = wl_display_connect(nullptr);
    if (session->display == nullptr) {
        why_not = std::string("no compositor answers on '") + name + "' (" + std::strerror(errno) + ")";
        return nullptr;
    }
    const auto deadline = Clock::now() + timeout;
    session->registry = wl_display_get_registry(session->display);
    wl_registry_add_listener(session->registry, &kRegistryListener, session.get());
    bool answered = roundtrip(session->display, deadline);
    if (answered && session->xdg_manager != nullptr) {
        for (auto& output : session->outputs) {
            output->xdg = zxdg_output_manager_v1_get_xdg_output(session->xdg_manager, output->output);
            zxdg_output_v1_add_listener(output->xdg, &kXdgOutputListener, output.get());
        }
    }
    answered = answered && roundtrip(session->display, deadline);
    if (!answered) {
        why_not = failure(session->display, std::string("the compositor on '") + name + "' did not answer");
        return nullptr;
    }
    if (session->manager == nullptr || session->shm == nullptr) {
        why_not = std::string("the compositor on '") + name + "' offers no wlr-screencopy";
        return nullptr;
    }
    auto copy = std::unique_ptr<Screencopy>(new Screencopy());
    copy->session_ = std::move(session);
    copy->socket_ = name;
    copy->timeout_ = timeout;
    return copy;
}

Screencopy::~Screencopy() = default;

ScreenImage Screencopy::capture(const ScreenRect& region) {
    ScreenImage image;
    image.bgra.resize(capture_bytes(region));
    image.width = region.width;
    image.height = region.height;
    // Where no output lies the desktop is black.
    for (std::size_t alpha = 3; alpha < image.bgra.size(); alpha += 4) {
        image.bgra[alpha] = 255;
    }
    wl_display* display = session_->display;
    const std::string where = " of the region " + region_text(region) + " from the compositor on '" + socket_ + "'";
    for (const auto& output : session_->outputs) {
        const Area area = logical_area(output->report);
        const std::int64_t left = std::max<std::int64_t>(region.x, area.x);
        const std::int64_t top = std::max<std::int64_t>(region.y, area.y);
        const std::int64_t right = std::min(std::int64_t(region.x) + region.width, std::int64_t(area.x) + area.width);
        const std::int64_t bottom =
            std::min(std::int64_t(region.y) + region.height, std::int64_t(area.y) + area.height);
        if (right <= left || bottom <= top) {
            continue;
        }
        const ScreenRect part{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                              static_cast<int>(bottom - top)};

        Frame frame;
        zwlr_screencopy_frame_v1* handle = zwlr_screencopy_manager_v1_capture_output_region(
            session_->manager, 0, output->output, part.x - area.x, part.y - area.y, part.width, part.height);
        zwlr_screencopy_frame_v1_add_listener(handle, &kFrameListener, &frame);
        const auto destroy_frame = [&] { zwlr_screencopy_frame_v1_destroy(handle); };
        if (!dispatch_until(display, frame.offered, Clock::now() + timeout_) || frame.failed) {
            destroy_frame();
            throw Error(failure(display, "No frame offered") + where);
        }
        // The compositor names the buffer; it is believed only within bounds.
        const bool known = frame.format == kArgb8888 || frame.format == kXrgb8888 || frame.format == kAbgr8888 ||
                           frame.format == kXbgr8888;
        const std::int64_t rows = frame.height;
        const std::int64_t stride = frame.stride;
        if (!known || frame.width == 0 || rows == 0 || stride < std::int64_t(frame.width) * 4 ||
            std::int64_t(frame.width) * rows > kMaxCapturePixels || stride * rows > kMaxCapturePixels * 8) {
            destroy_frame();
            throw Error("The compositor offered a frame of format " + std::to_string(frame.format) + ", " +
                        std::to_string(frame.width) + "x" + std::to_string(frame.height) + ", stride " +
                        std::to_string(frame.stride) + where);
        }
        ShmBuffer shm;
        shm.size = static_cast<std::size_t>(stride * rows);
        shm.fd = memfd_create("reprisa-screencopy", MFD_CLOEXEC);
        if (shm.fd < 0 || ftruncate(shm.fd, static_cast<off_t>(shm.size)) != 0 ||
            (shm.data = mmap(nullptr, shm.size, PROT_READ | PROT_WRITE, MAP_SHARED, shm.fd, 0)) == MAP_FAILED) {
            const std::string reason = std::strerror(errno);
            destroy_frame();
            throw Error("Cannot make " + std::to_string(shm.size) + " bytes of shared memory" + where + ": " + reason);
        }
        wl_shm_pool* pool = wl_shm_create_pool(session_->shm, shm.fd, static_cast<int32_t>(shm.size));
        shm.buffer =
            wl_shm_pool_create_buffer(pool, 0, static_cast<int32_t>(frame.width), static_cast<int32_t>(frame.height),
                                      static_cast<int32_t>(frame.stride), frame.format);
        wl_shm_pool_destroy(pool);
        zwlr_screencopy_frame_v1_copy(handle, shm.buffer);
        const bool finished = dispatch_until(display, frame.finished, Clock::now() + timeout_);
        destroy_frame();
        if (!finished || !frame.ready) {
            throw Error(failure(display, frame.failed ? "The compositor failed to copy a frame" : "No frame copied") +
                        where);
        }

        // Rows top to bottom, BGRA, then onto the positions' grid.
        const bool flipped = (frame.flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
        const bool swapped = frame.format == kAbgr8888 || frame.format == kXbgr8888;
        const bool opaque = frame.format == kXrgb8888 || frame.format == kXbgr8888;
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(frame.width) * frame.height * 4);
        const auto* source = static_cast<const std::uint8_t*>(shm.data);
        for (std::uint32_t y = 0; y < frame.height; ++y) {
            const std::uint8_t* in = source + std::size_t(flipped ? frame.height - 1 - y : y) * frame.stride;
            std::uint8_t* out = pixels.data() + std::size_t(y) * frame.width * 4;
            for (std::uint32_t x = 0; x < frame.width; ++x, in += 4, out += 4) {
                out[0] = swapped ? in[2] : in[0];
                out[1] = in[1];
                out[2] = swapped ? in[0] : in[2];
                out[3] = opaque ? 255 : in[3];
            }
        }
        const ScreenImage scaled =
            resample(pixels.data(), static_cast<int>(frame.width), static_cast<int>(frame.height),
                     std::size_t(frame.width) * 4, part.width, part.height);
        for (int y = 0; y < part.height; ++y) {
            std::copy_n(scaled.bgra.data() + std::size_t(y) * part.width * 4, std::size_t(part.width) * 4,
                        image.bgra.data() +
                            (std::size_t(part.y - region.y + y) * region.width + (part.x - region.x)) * 4);
        }
    }
    return image;
}

} // namespace reprisa::wayland
