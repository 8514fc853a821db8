#include "platform/x11/XDesktopView.h"

#include "Util/Error.h"
#include "Util/Utf8.h"
#include "input/Platform.h"

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <system_error>

namespace reprisa {
namespace {

// Replies are malloc'ed by XCB.
template <class Reply> using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;
template <class Reply> ReplyPtr<Reply> owned(Reply* reply) {
    return ReplyPtr<Reply>(reply, &std::free);
}

// Longest title or class read, in 32-bit units: a window cannot make us read
// without end.
constexpr std::uint32_t kTextLongs = 1024;
// Most windows listed: a client list is a few hundred at most.
constexpr std::uint32_t kMaxWindows = 4096;

std::string latin1_to_utf8(const char* bytes, int length) {
    std::string text;
    text.reserve(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            text += static_cast<char>(0xc0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return text;
}

// Any client sets any bytes: the text is made UTF-8, and where the length cap
// cut it, it ends before the character the cut went through.
std::string property_text(xcb_get_property_reply_t* reply) {
    if (reply == nullptr || reply->format != 8) {
        return {};
    }
    return utf8::make_valid(std::string_view(static_cast<const char*>(xcb_get_property_value(reply)),
                                             static_cast<std::size_t>(xcb_get_property_value_length(reply))),
                            reply->bytes_after > 0);
}

// The bits of `value` under `mask`, scaled to 0-255.
unsigned char channel(std::uint32_t value, std::uint32_t mask) {
    if (mask == 0) {
        return 0;
    }
    int shift = 0;
    while (((mask >> shift) & 1u) == 0) {
        ++shift;
    }
    const std::uint32_t bits = mask >> shift;
    const std::uint32_t part = (value & mask) >> shift;
    return static_cast<unsigned char>(bits >= 255 ? part >> (std::bit_width(bits) - 8) : part * 255 / bits);
}

} // namespace

std::shared_ptr<DesktopView> create_desktop_view() {
    return std::make_shared<XDesktopView>();
}

XDesktopView::~XDesktopView() {
    if (connection_ != nullptr) {
        release_segment();
        xcb_disconnect(connection_);
    }
}

void XDesktopView::connect() {
    if (connection_ != nullptr) {
        if (xcb_connection_has_error(connection_) != 0) {
            throw Error("The connection to display '" + display_name_ + "' broke");
        }
        return;
    }
    const char* name = std::getenv("DISPLAY");
    display_name_ = name != nullptr ? name : "";
    int screen_number = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        throw Error("Cannot open display '" + display_name_ + "'");
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screen_number && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    const xcb_screen_t* screen = screens.data;
    root_ = screen->root;
    width_ = screen->width_in_pixels;
    height_ = screen->height_in_pixels;
    msb_first_ = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem > 0; xcb_format_next(&formats)) {
        if (formats.data->depth == screen->root_depth) {
            bits_per_pixel_ = formats.data->bits_per_pixel;
        }
    }
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem > 0; xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0; xcb_visualtype_next(&visuals)) {
            if (visuals.data->visual_id == screen->root_visual) {
                red_mask_ = visuals.data->red_mask;
                green_mask_ = visuals.data->green_mask;
                blue_mask_ = visuals.data->blue_mask;
            }
        }
    }
    // All four names in one round trip.
    const char* names[] = {"_NET_CLIENT_LIST", "_NET_ACTIVE_WINDOW", "_NET_WM_NAME", "UTF8_STRING"};
    std::uint32_t* atoms[] = {&client_list_, &active_window_, &net_wm_name_, &utf8_string_};
    xcb_intern_atom_cookie_t cookies[4];
    for (int i = 0; i < 4; ++i) {
        cookies[i] = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
    }
    for (int i = 0; i < 4; ++i) {
        auto reply = owned(xcb_intern_atom_reply(connection, cookies[i], nullptr));
        *atoms[i] = reply ? reply->atom : static_cast<std::uint32_t>(XCB_ATOM_NONE);
    }
    // Shared memory only where the server says it has it; an attach that fails
    // later (a server on another machine) turns it off.
    if (const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection, &xcb_shm_id);
        shm != nullptr && shm->present != 0) {
        auto version = owned(xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr));
        shm_ = version != nullptr;
    }
    connection_ = connection;
}

void XDesktopView::release_segment() {
    if (segment_memory_ == nullptr) {
        return;
    }
    xcb_shm_detach(connection_, segment_);
    xcb_flush(connection_);
    shmdt(segment_memory_);
    segment_memory_ = nullptr;
    segment_size_ = 0;
    segment_id_ = -1;
}

bool XDesktopView::capture_shared(ScreenRect region, ScreenImage& image) {
    const std::size_t size = static_cast<std::size_t>(region.width) * static_cast<std::size_t>(region.height) * 4;
    if (size > segment_size_) {
        release_segment();
        const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (id < 0) {
            shm_ = false;
            return false;
        }
        void* memory = shmat(id, nullptr, 0);
        if (memory == reinterpret_cast<void*>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            shm_ = false;
            return false;
        }
        const std::uint32_t segment = xcb_generate_id(connection_);
        xcb_generic_error_t* error = xcb_request_check(
            connection_, xcb_shm_attach_checked(connection_, segment, static_cast<std::uint32_t>(id), 0));
        // Attached or not, the segment goes with the last detach: nothing is
        // left behind when we crash.
        shmctl(id, IPC_RMID, nullptr);
        if (error != nullptr) {
            std::free(error);
            shmdt(memory);
            shm_ = false;
            return false;
        }
        segment_ = segment;
        segment_id_ = id;
        segment_memory_ = static_cast<std::uint8_t*>(memory);
        segment_size_ = size;
    }
    xcb_generic_error_t* error = nullptr;
    auto reply = owned(xcb_shm_get_image_reply(
        connection_,
        xcb_shm_get_image(connection_, root_, static_cast<std::int16_t>(region.x), static_cast<std::int16_t>(region.y),
                          static_cast<std::uint16_t>(region.width), static_cast<std::uint16_t>(region.height), ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0),
        &error));
    std::free(error);
    if (!reply || reply->size > segment_size_) {
        release_segment();
        shm_ = false;
        return false;
    }
    to_bgra(segment_memory_, reply->size, region, image);
    return true;
}

void XDesktopView::capture_plain(ScreenRect region, ScreenImage& image) {
    xcb_generic_error_t* error = nullptr;
    auto reply = owned(xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(region.x),
                      static_cast<std::int16_t>(region.y), static_cast<std::uint16_t>(region.width),
                      static_cast<std::uint16_t>(region.height), ~0u),
        &error));
    std::free(error);
    if (!reply) {
        throw Error("Display '" + display_name_ + "' gave no picture of " + std::to_string(region.width) + " x " +
                    std::to_string(region.height) + " at " + std::to_string(region.x) + ", " +
                    std::to_string(region.y));
    }
    to_bgra(xcb_get_image_data(reply.get()), static_cast<std::size_t>(xcb_get_image_data_length(reply.get())), region,
            image);
}

void XDesktopView::to_bgra(const std::uint8_t* data, std::size_t length, ScreenRect region, ScreenImage& image) const {
    const int bytes = bits_per_pixel_ / 8;
    if (bits_per_pixel_ % 8 != 0 || bytes < 1 || bytes > 4) {
        throw Error("Display '" + display_name_ + "' has " + std::to_string(bits_per_pixel_) +
                    " bits a pixel, which captures do not read");
    }
    // Rows are padded to 32 bits in a Z pixmap.
    const std::size_t stride = (static_cast<std::size_t>(region.width) * bits_per_pixel_ + 31) / 32 * 4;
    const auto width = static_cast<std::size_t>(region.width);
    const auto height = static_cast<std::size_t>(region.height);
    if (length < stride * height) {
        throw Error("Display '" + display_name_ + "' gave a short picture: " + std::to_string(length) + " bytes");
    }
    image.width = region.width;
    image.height = region.height;
    image.bgra.resize(width * height * 4);
    std::uint8_t* out = image.bgra.data();
    const bool direct = bytes == 4 && !msb_first_ && std::endian::native == std::endian::little &&
                        red_mask_ == 0xff0000 && green_mask_ == 0xff00 && blue_mask_ == 0xff;
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* row = data + y * stride;
        std::uint8_t* to = out + y * width * 4;
        if (direct) {
            // The common layout: blue, green, red and an unused byte, made
            // opaque in the same pass as the copy (whole words, which the
            // compiler vectorises).
            for (std::size_t x = 0; x < width; ++x) {
                std::uint32_t pixel;
                std::memcpy(&pixel, row + x * 4, 4);
                pixel |= 0xff000000u;
                std::memcpy(to + x * 4, &pixel, 4);
            }
            continue;
        }
        for (std::size_t x = 0; x < width; ++x) {
            std::uint32_t value = 0;
            for (int i = 0; i < bytes; ++i) {
                const std::uint32_t byte = row[x * bytes + static_cast<std::size_t>(msb_first_ ? i : bytes - 1 - i)];
                value = (value << 8) | byte;
            }
            to[x * 4] = channel(value, blue_mask_);
            to[x * 4 + 1] = channel(value, green_mask_);
            to[x * 4 + 2] = channel(value, red_mask_);
            to[x * 4 + 3] = 0xff;
        }
    }
}

ScreenImage XDesktopView::capture(ScreenRect region) {
    const std::lock_guard lock(mutex_);
    connect();
    const long long right = static_cast<long long>(region.x) + region.width;
    const long long bottom = static_cast<long long>(region.y) + region.height;
    if (region.width < 1 || region.height < 1 || region.x < 0 || region.y < 0 || right > width_ || bottom > height_) {
        throw Error("The region " + std::to_string(region.width) + " x " + std::to_string(region.height) + " at " +
                    std::to_string(region.x) + ", " + std::to_string(region.y) + " does not lie inside the screen (" +
                    std::to_string(width_) + " x " + std::to_string(height_) + ")");
    }
    ScreenImage image;
    if (!shm_ || !capture_shared(region, image)) {
        capture_plain(region, image);
    }
    if (xcb_connection_has_error(connection_) != 0) {
        throw Error("The connection to display '" + display_name_ + "' broke");
    }
    image.scale = 1.0;
    return image;
}

double XDesktopView::desktop_scale() {
    const std::lock_guard lock(mutex_);
    connect();
    // RESOURCE_MANAGER holds "name:\tvalue" lines; desktops set Xft.dpi for
    // their scale (144 at 150 %).
    auto reply = owned(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, root_, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 16384),
        nullptr));
    if (!reply || reply->format != 8) {
        return 1.0;
    }
    const std::string_view resources(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                     static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    std::size_t start = 0;
    while (start < resources.size()) {
        std::size_t end = resources.find('\n', start);
        if (end == std::string_view::npos) {
            end = resources.size();
        }
        std::string_view line = resources.substr(start, end - start);
        start = end + 1;
        constexpr std::string_view key = "Xft.dpi:";
        if (!line.starts_with(key)) {
            continue;
        }
        line.remove_prefix(key.size());
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
        double dpi = 0;
        const auto [rest, fault] = std::from_chars(line.data(), line.data() + line.size(), dpi);
        (void)rest;
        // Anything outside 0.5-8 is not a desktop's scale.
        if (fault == std::errc() && std::isfinite(dpi) && dpi >= 48 && dpi <= 768) {
            return dpi / 96.0;
        }
    }
    return 1.0;
}

std::uint32_t XDesktopView::window_property(std::uint32_t atom) {
    auto reply = owned(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, root_, atom, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) {
        return 0;
    }
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

std::uint32_t XDesktopView::active_id() {
    return window_property(active_window_);
}

std::vector<std::uint32_t> XDesktopView::client_list() {
    auto reply = owned(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, root_, client_list_, XCB_ATOM_WINDOW, 0, kMaxWindows), nullptr));
    if (!reply || reply->format != 32) {
        return {};
    }
    const auto* ids = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return std::vector<std::uint32_t>(ids, ids + xcb_get_property_value_length(reply.get()) / 4);
}

std::vector<WindowInfo> XDesktopView::windows() {
    const std::lock_guard lock(mutex_);
    connect();
    const auto active_cookie = xcb_get_property(connection_, 0, root_, active_window_, XCB_ATOM_WINDOW, 0, 1);
    const std::vector<std::uint32_t> ids = client_list();
    // Every request first, then every reply: one round trip for all windows.
    struct Cookies {
        xcb_get_property_cookie_t net_name, name, wm_class;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t origin;
    };
    std::vector<Cookies> cookies;
    cookies.reserve(ids.size());
    for (const std::uint32_t id : ids) {
        cookies.push_back({
            xcb_get_property(connection_, 0, id, net_wm_name_, utf8_string_, 0, kTextLongs),
            xcb_get_property(connection_, 0, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, kTextLongs),
            xcb_get_property(connection_, 0, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, kTextLongs),
            xcb_get_geometry(connection_, id),
            xcb_translate_coordinates(connection_, id, root_, 0, 0),
        });
    }
    std::uint32_t active = 0;
    if (auto reply = owned(xcb_get_property_reply(connection_, active_cookie, nullptr));
        reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) >= 4) {
        active = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    }
    std::vector<WindowInfo> found;
    found.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        auto net_name = owned(xcb_get_property_reply(connection_, cookies[i].net_name, nullptr));
        auto name = owned(xcb_get_property_reply(connection_, cookies[i].name, nullptr));
        auto wm_class = owned(xcb_get_property_reply(connection_, cookies[i].wm_class, nullptr));
        auto geometry = owned(xcb_get_geometry_reply(connection_, cookies[i].geometry, nullptr));
        auto origin = owned(xcb_translate_coordinates_reply(connection_, cookies[i].origin, nullptr));
        if (!geometry || !origin) {
            continue; // gone since the list was read
        }
        WindowInfo window;
        window.id = ids[i];
        window.title = property_text(net_name.get());
        if (window.title.empty() && name && name->format == 8) {
            window.title = latin1_to_utf8(static_cast<const char*>(xcb_get_property_value(name.get())),
                                          xcb_get_property_value_length(name.get()));
        }
        // WM_CLASS holds the instance name and then the class name, each ending in a NUL.
        const std::string classes = property_text(wm_class.get());
        const std::size_t end = classes.find('\0');
        if (end != std::string::npos) {
            window.class_name = classes.substr(end + 1, classes.find('\0', end + 1) - end - 1);
        }
        window.x = origin->dst_x;
        window.y = origin->dst_y;
        window.width = geometry->width;
        window.height = geometry->height;
        window.active = ids[i] == active;
        found.push_back(std::move(window));
    }
    if (xcb_connection_has_error(connection_) != 0) {
        throw Error("The connection to display '" + display_name_ + "' broke");
    }
    return found;
}

bool XDesktopView::activate(std::uint64_t id) {
    const std::lock_guard lock(mutex_);
    connect();
    bool listed = false;
    for (const std::uint32_t client : client_list()) {
        listed = listed || client == id;
    }
    if (!listed) {
        return false;
    }
    // Source 2 (a pager): window managers honour it without the timestamp
    // checks that guard against applications stealing the focus.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<std::uint32_t>(id);
    message.type = active_window_;
    message.data.data32[0] = 2;
    message.data.data32[1] = XCB_CURRENT_TIME;
    message.data.data32[2] = active_id();
    xcb_send_event(connection_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection_);
    return true;
}

Rgb XDesktopView::pixel(int x, int y) {
    const std::lock_guard lock(mutex_);
    connect();
    xcb_generic_error_t* error = nullptr;
    auto reply =
        owned(xcb_get_image_reply(connection_,
                                  xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_,
                                                static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 1, 1, ~0u),
                                  &error));
    std::free(error);
    const int bytes = bits_per_pixel_ / 8;
    if (!reply || bytes < 1 || bytes > 4 || xcb_get_image_data_length(reply.get()) < bytes) {
        throw Error("Cannot read the pixel at " + std::to_string(x) + ", " + std::to_string(y) + " of display '" +
                    display_name_ + "'");
    }
    const std::uint8_t* data = xcb_get_image_data(reply.get());
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        const std::uint32_t byte = data[msb_first_ ? i : bytes - 1 - i];
        value = (value << 8) | byte;
    }
    return {channel(value, red_mask_), channel(value, green_mask_), channel(value, blue_mask_)};
}

DesktopView::Size XDesktopView::screen_size() {
    const std::lock_guard lock(mutex_);
    connect();
    return {width_, height_};
}

} // namespace reprisa
