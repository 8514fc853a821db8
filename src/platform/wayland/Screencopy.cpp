#include "platform/wayland/Screencopy.h"

#include "Util/Error.h"
#include "input/ScreenCapture.h"
#include "platform/wayland/Compositor.h"
#include "platform/wayland/Connection.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

namespace reprisa::wayland {

// What one connection binds; the listeners reach it through their data pointer.
struct ScreencopySession {
    Connection connection;
    wl_shm* shm = nullptr;
    zwlr_screencopy_manager_v1* manager = nullptr;

    ~ScreencopySession() {
        if (manager != nullptr) {
            zwlr_screencopy_manager_v1_destroy(manager);
        }
        if (shm != nullptr) {
            wl_shm_destroy(shm);
        }
    }
};

namespace {

using Clock = std::chrono::steady_clock;

const wl_registry_listener kRegistryListener = {
    [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
        auto* session = static_cast<ScreencopySession*>(data);
        const std::string_view which = interface;
        if (session->connection.bind(registry, name, which, version)) {
            return;
        }
        if (which == wl_shm_interface.name && session->shm == nullptr) {
            session->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        } else if (which == zwlr_screencopy_manager_v1_interface.name && session->manager == nullptr) {
            // Version 1: the buffer event alone says what to copy into.
            session->manager = static_cast<zwlr_screencopy_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_screencopy_manager_v1_interface, 1));
        }
    },
    [](void*, wl_registry*, uint32_t) {},
};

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

} // namespace

std::unique_ptr<Screencopy> Screencopy::connect(std::string& why_not, std::chrono::milliseconds timeout) {
    auto session = std::make_unique<ScreencopySession>();
    if (!session->connection.open(kRegistryListener, session.get(), 2, timeout, why_not)) {
        return nullptr;
    }
    if (session->manager == nullptr || session->shm == nullptr) {
        why_not = "the compositor on '" + session->connection.socket + "' offers no wlr-screencopy";
        return nullptr;
    }
    auto copy = std::unique_ptr<Screencopy>(new Screencopy());
    copy->socket_ = session->connection.socket;
    copy->session_ = std::move(session);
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
    wl_display* display = session_->connection.display;
    const std::string where = " of the region " + region_text(region) + " from the compositor on '" + socket_ + "'";
    for (const auto& output : session_->connection.outputs) {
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
