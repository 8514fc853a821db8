#include "Plugin/LuaShared.h"
#include "Plugin/PluginHost.h"

#include "Util/Log.h"
#include "input/DesktopView.h"
#include "script/FractionText.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <utility>

namespace reprisa {
namespace {

std::atomic<PluginHost*> current_host{nullptr};

} // namespace

void set_plugin_host(PluginHost* host) {
    current_host.store(host);
}

PluginHost* plugin_host() {
    return current_host.load();
}

void tell_plugin_trouble(const std::string& line) {
    if (PluginHost* host = plugin_host(); host != nullptr && host->trouble) {
        host->trouble(line);
    }
}

} // namespace reprisa

namespace reprisa::lua {
namespace {

enum class Sight { windows, pixels };

// The desktop when it sees what is asked for; otherwise null, said once per run.
DesktopView* view_for(Sight sight) {
    PluginHost* host = plugin_host();
    DesktopView* view = host != nullptr ? host->desktop.get() : nullptr;
    if (view != nullptr && (sight == Sight::windows ? view->sees_windows() : view->sees_pixels())) {
        return view;
    }
    bool* said = host == nullptr ? nullptr : sight == Sight::windows ? &host->said_no_windows : &host->said_no_pixels;
    if (said == nullptr || !*said) {
        spdlog::warn("{} not available on this backend", sight == Sight::windows ? "Windows are" : "Pixels are");
        if (said != nullptr) {
            *said = true;
        }
    }
    return nullptr;
}

DesktopView::Size screen_of_run() {
    if (PluginHost* host = plugin_host(); host != nullptr && host->screen_width > 0 && host->screen_height > 0) {
        return {host->screen_width, host->screen_height};
    }
    if (DesktopView* view = view_for(Sight::pixels)) {
        return view->screen_size();
    }
    return {};
}

// A position as events write it: two whole pixels, or two fraction texts of
// the screen, placed on the pixel that playback would use.
std::pair<int, int> position_arguments(lua_State* state, int first, DesktopView::Size screen) {
    const bool texts = lua_type(state, first) == LUA_TSTRING && lua_type(state, first + 1) == LUA_TSTRING;
    int pixels[2];
    for (int i = 0; i < 2; ++i) {
        const int index = first + i;
        if (texts) {
            const auto fraction = parse_fraction_text(lua_tostring(state, index));
            if (!fraction) {
                luaL_error(state, "position '%s' is not a fraction text such as '0.5%%'", lua_tostring(state, index));
            }
            if (screen.width <= 0 || screen.height <= 0) {
                luaL_error(state, "the screen size is not known, so a fraction text cannot be placed");
            }
            pixels[i] = static_cast<int>(fraction_to_pixel(*fraction, i == 0 ? screen.width : screen.height));
            continue;
        }
        int whole = 0;
        lua_Integer value = lua_tointegerx(state, index, &whole);
        if (whole == 0 || lua_type(state, index) != LUA_TNUMBER || value < -2147483647 || value > 2147483647) {
            luaL_error(state, "a position is two whole pixels or two fraction texts, not %s and %s",
                       luaL_tolstring(state, first, nullptr), luaL_tolstring(state, first + 1, nullptr));
        }
        pixels[i] = static_cast<int>(value);
    }
    return {pixels[0], pixels[1]};
}

void set_integer(lua_State* state, const char* key, lua_Integer value) {
    lua_pushinteger(state, value);
    lua_setfield(state, -2, key);
}

void set_text(lua_State* state, const char* key, const std::string& value) {
    lua_pushlstring(state, value.data(), value.size());
    lua_setfield(state, -2, key);
}

void push_window(lua_State* state, const WindowInfo& window) {
    lua_createtable(state, 0, 8);
    set_integer(state, "id", static_cast<lua_Integer>(window.id));
    set_text(state, "title", window.title);
    set_text(state, "class", window.class_name);
    set_integer(state, "x", window.x);
    set_integer(state, "y", window.y);
    set_integer(state, "width", window.width);
    set_integer(state, "height", window.height);
    lua_pushboolean(state, window.active);
    lua_setfield(state, -2, "active");
}

int host_windows(lua_State* state) {
    DesktopView* view = view_for(Sight::windows);
    if (view == nullptr) {
        lua_pushnil(state);
        return 1;
    }
    const std::vector<WindowInfo> windows = view->windows();
    lua_createtable(state, static_cast<int>(windows.size()), 0);
    for (std::size_t i = 0; i < windows.size(); ++i) {
        push_window(state, windows[i]);
        lua_rawseti(state, -2, static_cast<lua_Integer>(i + 1));
    }
    return 1;
}

int host_active_window(lua_State* state) {
    DesktopView* view = view_for(Sight::windows);
    const auto window = view != nullptr ? view->active_window() : std::nullopt;
    if (window) {
        push_window(state, *window);
    } else {
        lua_pushnil(state);
    }
    return 1;
}

int host_activate(lua_State* state) {
    const lua_Integer id = luaL_checkinteger(state, 1);
    DesktopView* view = view_for(Sight::windows);
    lua_pushboolean(state, view != nullptr && id >= 0 && view->activate(static_cast<std::uint64_t>(id)));
    return 1;
}

int host_pixel(lua_State* state) {
    DesktopView* view = view_for(Sight::pixels);
    if (view == nullptr) {
        lua_pushnil(state);
        return 1;
    }
    const DesktopView::Size screen = view->screen_size();
    const auto [x, y] = position_arguments(state, 1, screen_of_run());
    if (x < 0 || y < 0 || x >= screen.width || y >= screen.height) {
        return luaL_error(state, "position %d, %d is outside the screen (%d x %d)", x, y, screen.width, screen.height);
    }
    const std::string text = rgb_text(view->pixel(x, y));
    lua_pushlstring(state, text.data(), text.size());
    return 1;
}

int host_screen(lua_State* state) {
    const DesktopView::Size screen = screen_of_run();
    if (screen.width <= 0) {
        lua_pushnil(state);
        return 1;
    }
    lua_pushinteger(state, screen.width);
    lua_pushinteger(state, screen.height);
    return 2;
}

int host_to_pixels(lua_State* state) {
    const auto [x, y] = position_arguments(state, 1, screen_of_run());
    lua_pushinteger(state, x);
    lua_pushinteger(state, y);
    return 2;
}

int host_wait(lua_State* state) {
    const lua_Number milliseconds = luaL_checknumber(state, 1);
    if (!(milliseconds >= 0) || milliseconds > 2147483647.0) {
        return luaL_error(state, "a wait is 0 to 2147483647 milliseconds, not %s", luaL_tolstring(state, 1, nullptr));
    }
    PluginHost* host = plugin_host();
    if (host == nullptr || !host->wait) {
        return luaL_error(state, "reprisa.wait works only while a script plays");
    }
    lua_pushboolean(state, host->wait(std::chrono::milliseconds(std::llround(milliseconds))));
    return 1;
}

int host_clock(lua_State* state) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    lua_pushinteger(state, std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    return 1;
}

int host_warn(lua_State* state) {
    const char* text = luaL_checkstring(state, 1);
    spdlog::warn("{}", text);
    tell_plugin_trouble(text);
    return 0;
}

int host_error(lua_State* state) {
    const char* text = luaL_checkstring(state, 1);
    spdlog::error("{}", text);
    tell_plugin_trouble(text);
    return 0;
}

} // namespace

void install_host_api(lua_State* state) {
    static const luaL_Reg functions[] = {
        {"windows", guarded<host_windows>},
        {"active_window", guarded<host_active_window>},
        {"activate", guarded<host_activate>},
        {"pixel", guarded<host_pixel>},
        {"screen", guarded<host_screen>},
        {"to_pixels", guarded<host_to_pixels>},
        {"wait", guarded<host_wait>},
        {"clock", guarded<host_clock>},
        {"warn", guarded<host_warn>},
        {"error", guarded<host_error>},
        {nullptr, nullptr},
    };
    luaL_newlib(state, functions);
    install_screen_api(state);
    lua_setglobal(state, "reprisa");
}

} // namespace reprisa::lua
