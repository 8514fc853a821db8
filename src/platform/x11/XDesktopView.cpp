#include "platform/x11/XDesktopView.h"

#include "Util/Error.h"
#include "Util/Utf8.h"

#include <xcb/xcb.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>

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

XDesktopView::~XDesktopView() {
    if (connection_ != nullptr) {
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
    connection_ = connection;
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
