#include "platform/wayland/ScreenshotPortal.h"

#include "Util/Error.h"
#include "Util/Utf8.h"
#include "image/PngFile.h"
#include "input/ScreenCapture.h"
#include "platform/wayland/Compositor.h"

#include <dbus/dbus.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace reprisa::wayland {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenshot = "org.freedesktop.portal.Screenshot";
constexpr const char* kRequest = "org.freedesktop.portal.Request";

// libdbus is loaded at the first look for a portal, not linked: it brings
// libsystemd and libgcrypt, which every start of the player would otherwise
// load for a picture it mostly never takes.
#define REPRISA_DBUS_FUNCTIONS(X)                                                                                      \
    X(dbus_bus_add_match)                                                                                              \
    X(dbus_bus_get_private)                                                                                            \
    X(dbus_bus_get_unique_name)                                                                                        \
    X(dbus_bus_remove_match)                                                                                           \
    X(dbus_connection_close)                                                                                           \
    X(dbus_connection_get_is_connected)                                                                                \
    X(dbus_connection_pop_message)                                                                                     \
    X(dbus_connection_read_write)                                                                                      \
    X(dbus_connection_send_with_reply_and_block)                                                                       \
    X(dbus_connection_set_exit_on_disconnect)                                                                          \
    X(dbus_connection_unref)                                                                                           \
    X(dbus_error_free)                                                                                                 \
    X(dbus_error_init)                                                                                                 \
    X(dbus_error_is_set)                                                                                               \
    X(dbus_message_append_args)                                                                                        \
    X(dbus_message_get_args)                                                                                           \
    X(dbus_message_get_path)                                                                                           \
    X(dbus_message_is_signal)                                                                                          \
    X(dbus_message_iter_append_basic)                                                                                  \
    X(dbus_message_iter_close_container)                                                                               \
    X(dbus_message_iter_get_arg_type)                                                                                  \
    X(dbus_message_iter_get_basic)                                                                                     \
    X(dbus_message_iter_init)                                                                                          \
    X(dbus_message_iter_init_append)                                                                                   \
    X(dbus_message_iter_next)                                                                                          \
    X(dbus_message_iter_open_container)                                                                                \
    X(dbus_message_iter_recurse)                                                                                       \
    X(dbus_message_new_method_call)                                                                                    \
    X(dbus_message_unref)                                                                                              \
    X(dbus_threads_init_default)

struct DBusFunctions {
#define REPRISA_DBUS_FIELD(name) decltype(&::name) name = nullptr;
    REPRISA_DBUS_FUNCTIONS(REPRISA_DBUS_FIELD)
#undef REPRISA_DBUS_FIELD
};

// Loaded once, on whichever thread asks first; empty with the reason when the
// library or one of its functions is missing.
const DBusFunctions* load_dbus(std::string* why_not) {
    static const auto loaded = [] {
        std::pair<std::optional<DBusFunctions>, std::string> result;
        void* library = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            result.second = std::string("libdbus-1 cannot be loaded (") + dlerror() + ")";
            return result;
        }
        DBusFunctions functions;
#define REPRISA_DBUS_LOOKUP(name)                                                                                      \
    functions.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                                       \
    if (functions.name == nullptr) {                                                                                   \
        result.second = "libdbus-1 has no " #name;                                                                     \
        return result;                                                                                                 \
    }
        REPRISA_DBUS_FUNCTIONS(REPRISA_DBUS_LOOKUP)
#undef REPRISA_DBUS_LOOKUP
        result.first = functions;
        return result;
    }();
    if (!loaded.first && why_not != nullptr) {
        *why_not = loaded.second;
    }
    return loaded.first ? &*loaded.first : nullptr;
}

// Only called once load_dbus succeeded.
const DBusFunctions& bus() {
    return *load_dbus(nullptr);
}

// A DBusError that frees itself; its message for ours.
struct BusError {
    DBusError error;
    BusError() { bus().dbus_error_init(&error); }
    ~BusError() { bus().dbus_error_free(&error); }
    std::string text() const { return bus().dbus_error_is_set(&error) ? error.message : "no answer"; }
};

struct MessagePtr {
    DBusMessage* message = nullptr;
    explicit MessagePtr(DBusMessage* m) : message(m) {}
    ~MessagePtr() {
        if (message != nullptr) {
            bus().dbus_message_unref(message);
        }
    }
    MessagePtr(const MessagePtr&) = delete;
    MessagePtr& operator=(const MessagePtr&) = delete;
};

void append_entry(DBusMessageIter* dict, const char* key, int type, const void* value) {
    DBusMessageIter entry;
    DBusMessageIter variant;
    const char signature[2] = {static_cast<char>(type), '\0'};
    bus().dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    bus().dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    bus().dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
    bus().dbus_message_iter_append_basic(&variant, type, value);
    bus().dbus_message_iter_close_container(&entry, &variant);
    bus().dbus_message_iter_close_container(dict, &entry);
}

// The response code and the "uri" of a Request's Response signal (u a{sv}).
std::pair<std::uint32_t, std::string> read_response(DBusMessage* message) {
    DBusMessageIter args;
    std::uint32_t code = 2;
    std::string uri;
    if (!bus().dbus_message_iter_init(message, &args) ||
        bus().dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_UINT32) {
        return {code, uri};
    }
    bus().dbus_message_iter_get_basic(&args, &code);
    if (!bus().dbus_message_iter_next(&args) || bus().dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_ARRAY) {
        return {code, uri};
    }
    DBusMessageIter dict;
    for (bus().dbus_message_iter_recurse(&args, &dict);
         bus().dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY; bus().dbus_message_iter_next(&dict)) {
        DBusMessageIter entry;
        bus().dbus_message_iter_recurse(&dict, &entry);
        const char* key = nullptr;
        bus().dbus_message_iter_get_basic(&entry, &key);
        DBusMessageIter variant;
        if (!bus().dbus_message_iter_next(&entry) ||
            bus().dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_VARIANT) {
            continue;
        }
        bus().dbus_message_iter_recurse(&entry, &variant);
        if (key != nullptr && std::string_view(key) == "uri" &&
            bus().dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_STRING) {
            const char* value = nullptr;
            bus().dbus_message_iter_get_basic(&variant, &value);
            uri = value != nullptr ? value : "";
        }
    }
    return {code, uri};
}

// "file:///tmp/a%20b.png" to "/tmp/a b.png"; empty for any other URI.
std::string file_path(const std::string& uri) {
    constexpr std::string_view scheme = "file://";
    if (uri.compare(0, scheme.size(), scheme) != 0) {
        return {};
    }
    std::string path;
    for (std::size_t i = scheme.size(); i < uri.size(); ++i) {
        const auto hex = [](char c) {
            return c >= '0' && c <= '9'   ? c - '0'
                   : c >= 'a' && c <= 'f' ? c - 'a' + 10
                   : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : -1;
        };
        if (uri[i] == '%' && i + 2 < uri.size() && hex(uri[i + 1]) >= 0 && hex(uri[i + 2]) >= 0) {
            path += static_cast<char>(hex(uri[i + 1]) * 16 + hex(uri[i + 2]));
            i += 2;
        } else {
            path += uri[i];
        }
    }
    return path;
}

// Portals write each picture to a new file. One in a temporary or cache
// folder is ours to remove, or a waiting script would fill it; one anywhere
// else (a pictures folder) is the user's and stays.
bool temporary_file(const std::string& path) {
    const auto inside = [&](const char* folder) {
        if (folder == nullptr || *folder == '\0') {
            return false;
        }
        std::string prefix(folder);
        if (prefix.back() != '/') {
            prefix += '/';
        }
        return path.compare(0, prefix.size(), prefix) == 0;
    };
    const char* home = std::getenv("HOME");
    const std::string cache = home != nullptr ? std::string(home) + "/.cache" : std::string();
    return inside("/tmp") || inside(std::getenv("TMPDIR")) || inside(std::getenv("XDG_RUNTIME_DIR")) ||
           inside(std::getenv("XDG_CACHE_HOME")) || inside(cache.c_str());
}

} // namespace

std::unique_ptr<ScreenshotPortal> ScreenshotPortal::connect(std::string& why_not, std::chrono::milliseconds timeout) {
    if (load_dbus(&why_not) == nullptr) {
        return nullptr;
    }
    bus().dbus_threads_init_default();
    BusError error;
    DBusConnection* connection = bus().dbus_bus_get_private(DBUS_BUS_SESSION, &error.error);
    if (connection == nullptr) {
        why_not = "no session bus (" + error.text() + ")";
        return nullptr;
    }
    bus().dbus_connection_set_exit_on_disconnect(connection, FALSE);
    auto portal = std::unique_ptr<ScreenshotPortal>(new ScreenshotPortal());
    portal->connection_ = connection;
    portal->timeout_ = timeout;
    // The portal's version property answers only where the interface is served.
    MessagePtr call(bus().dbus_message_new_method_call(kPortal, kPortalPath, "org.freedesktop.DBus.Properties", "Get"));
    const char* interface = kScreenshot;
    const char* property = "version";
    bus().dbus_message_append_args(call.message, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                                   DBUS_TYPE_INVALID);
    MessagePtr reply(bus().dbus_connection_send_with_reply_and_block(connection, call.message,
                                                                     static_cast<int>(timeout.count()), &error.error));
    if (reply.message == nullptr) {
        why_not = "the session bus has no Screenshot portal (" + error.text() + ")";
        return nullptr;
    }
    return portal;
}

ScreenshotPortal::~ScreenshotPortal() {
    if (connection_ != nullptr) {
        bus().dbus_connection_close(connection_);
        bus().dbus_connection_unref(connection_);
    }
}

ScreenImage ScreenshotPortal::capture(const ScreenRect& region) {
    capture_bytes(region);
    const std::string where = " for the region " + region_text(region);
    // The request's object path is known before the call (the portal builds
    // it from our bus name and the token), so its answer cannot be missed.
    std::string sender = bus().dbus_bus_get_unique_name(connection_);
    sender.erase(0, 1);
    std::replace(sender.begin(), sender.end(), '.', '_');
    const std::string token = "reprisa" + std::to_string(getpid()) + "_" + std::to_string(++requests_);
    std::string handle = std::string(kPortalPath) + "/request/" + sender + "/" + token;
    const std::string rule = std::string("type='signal',interface='") + kRequest + "',member='Response'";
    BusError error;
    bus().dbus_bus_add_match(connection_, rule.c_str(), &error.error);
    if (bus().dbus_error_is_set(&error.error)) {
        throw Error("The session bus refused to pass the portal's answer (" + error.text() + ")" + where);
    }
    struct Unmatch {
        DBusConnection* connection;
        const std::string& rule;
        ~Unmatch() { bus().dbus_bus_remove_match(connection, rule.c_str(), nullptr); }
    } unmatch{connection_, rule};

    MessagePtr call(bus().dbus_message_new_method_call(kPortal, kPortalPath, kScreenshot, "Screenshot"));
    DBusMessageIter args;
    DBusMessageIter options;
    bus().dbus_message_iter_init_append(call.message, &args);
    const char* parent = "";
    bus().dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &parent);
    bus().dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &options);
    const char* token_text = token.c_str();
    const dbus_bool_t no = FALSE;
    append_entry(&options, "handle_token", DBUS_TYPE_STRING, &token_text);
    append_entry(&options, "interactive", DBUS_TYPE_BOOLEAN, &no);
    append_entry(&options, "modal", DBUS_TYPE_BOOLEAN, &no);
    bus().dbus_message_iter_close_container(&args, &options);
    const auto deadline = Clock::now() + timeout_;
    MessagePtr reply(bus().dbus_connection_send_with_reply_and_block(connection_, call.message,
                                                                     static_cast<int>(timeout_.count()), &error.error));
    if (reply.message == nullptr) {
        throw Error("The Screenshot portal refused the call (" + error.text() + ")" + where);
    }
    const char* given = nullptr;
    if (bus().dbus_message_get_args(reply.message, nullptr, DBUS_TYPE_OBJECT_PATH, &given, DBUS_TYPE_INVALID) &&
        given != nullptr) {
        handle = given; // older portals name their own
    }

    std::optional<std::pair<std::uint32_t, std::string>> response;
    while (!response) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !bus().dbus_connection_get_is_connected(connection_)) {
            throw Error("The Screenshot portal gave no picture within " + std::to_string(timeout_.count()) + " ms" +
                        where);
        }
        bus().dbus_connection_read_write(connection_, static_cast<int>(left.count()));
        while (DBusMessage* raw = bus().dbus_connection_pop_message(connection_)) {
            MessagePtr message(raw);
            const char* path = bus().dbus_message_get_path(raw);
            if (!response && bus().dbus_message_is_signal(raw, kRequest, "Response") && path != nullptr &&
                handle == path) {
                response = read_response(raw);
            }
        }
    }
    if (response->first != 0) {
        throw Error(std::string("The Screenshot portal gave no picture: ") +
                    (response->first == 1 ? "the user cancelled it" : "it failed") + where);
    }
    const std::string path = file_path(response->second);
    if (path.empty()) {
        throw Error("The Screenshot portal named no file ('" + utf8::make_valid(response->second.substr(0, 200)) +
                    "')" + where);
    }
    ScreenImage desktop;
    try {
        desktop = read_png(path);
    } catch (...) {
        if (temporary_file(path)) {
            unlink(path.c_str());
        }
        throw;
    }
    if (temporary_file(path)) {
        unlink(path.c_str());
    }

    // The picture covers the desktop in the outputs' own pixels; the region
    // is in logical ones.
    const CompositorProbe compositor = probe_compositor();
    Area area = compositor.desktop;
    if (area.width <= 0 || area.height <= 0) {
        area = {0, 0, desktop.width, desktop.height};
    }
    const auto to_picture_x = [&](std::int64_t x) { return (x - area.x) * desktop.width / area.width; };
    const auto to_picture_y = [&](std::int64_t y) { return (y - area.y) * desktop.height / area.height; };
    const std::int64_t left = to_picture_x(region.x);
    const std::int64_t top = to_picture_y(region.y);
    const std::int64_t right = to_picture_x(std::int64_t(region.x) + region.width);
    const std::int64_t bottom = to_picture_y(std::int64_t(region.y) + region.height);
    if (left < 0 || top < 0 || right > desktop.width || bottom > desktop.height || right <= left || bottom <= top) {
        throw Error("The region " + region_text(region) + " is not inside the portal's picture of " +
                    std::to_string(desktop.width) + "x" + std::to_string(desktop.height));
    }
    const std::size_t stride = std::size_t(desktop.width) * 4;
    ScreenImage image =
        resample(desktop.bgra.data() + std::size_t(top) * stride + std::size_t(left) * 4,
                 static_cast<int>(right - left), static_cast<int>(bottom - top), stride, region.width, region.height);
    return image;
}

} // namespace reprisa::wayland
