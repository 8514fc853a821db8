// reprisa.capture, find_image, find_text and read_text: pictures of the screen
// and what is on them, for plugins. Every error names the argument or option
// at fault first ("region: ..."), so a plugin can say which of its fields
// held the value. They run on the runner's thread, as all plugin calls do.
#include "Plugin/LuaBinding.h"
#include "Plugin/LuaShared.h"
#include "Plugin/PluginHost.h"

#include "Util/Log.h"
#include "Util/Utf8.h"
#include "image/PngFile.h"
#include "image/Vision.h"
#include "input/DesktopView.h"
#include "script/FractionText.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace reprisa::lua {
namespace {

constexpr const char* kImageType = "reprisa.image";
// A wait polls at most this often: a look at a full screen costs a few
// milliseconds, so a waiting judge stays far below 5 % of a core.
constexpr std::chrono::milliseconds kPollInterval{100};
constexpr lua_Integer kLongestTimeout = 2147483647;

[[noreturn]] void fail(lua_State* state, const char* field, const std::string& reason) {
    luaL_error(state, "%s: %s", field, reason.c_str());
    throw std::logic_error("unreachable"); // luaL_error throws in Lua's C++ build
}

DesktopView* image_view(lua_State* state) {
    PluginHost* host = plugin_host();
    DesktopView* view = host != nullptr ? host->desktop.get() : nullptr;
    if (view == nullptr || !view->sees_images()) {
        fail(state, "screen", "Screen capture not available on this backend");
    }
    return view;
}

// A path as the script gives it: relative ones from the script's folder.
std::string script_path(const std::string& path) {
    PluginHost* host = plugin_host();
    const QString file = QString::fromStdString(path);
    if (host == nullptr || host->script_folder.empty() || QFileInfo(file).isAbsolute()) {
        return path;
    }
    return QDir(QString::fromStdString(host->script_folder)).filePath(file).toStdString();
}

// The pixels live in the userdata itself, so Lua's collector counts them.
struct LuaImage {
    int width;
    int height;
    double scale;
    std::uint8_t* pixels() { return reinterpret_cast<std::uint8_t*>(this + 1); }
};

void push_image(lua_State* state, const ScreenImage& image) {
    const std::size_t bytes = image.bgra.size();
    auto* held = static_cast<LuaImage*>(lua_newuserdatauv(state, sizeof(LuaImage) + bytes, 0));
    held->width = image.width;
    held->height = image.height;
    held->scale = image.scale;
    std::memcpy(held->pixels(), image.bgra.data(), bytes);
    luaL_setmetatable(state, kImageType);
}

ScreenImage image_of(LuaImage* held) {
    ScreenImage image;
    image.width = held->width;
    image.height = held->height;
    image.scale = held->scale;
    image.bgra.assign(held->pixels(), held->pixels() + static_cast<std::size_t>(held->width) *
                                                           static_cast<std::size_t>(held->height) * 4);
    return image;
}

int image_save(lua_State* state) {
    auto* held = static_cast<LuaImage*>(luaL_checkudata(state, 1, kImageType));
    const std::string path = script_path(luaL_checkstring(state, 2));
    try {
        write_png(path, image_of(held));
    } catch (const std::exception& error) {
        fail(state, "path", error.what());
    }
    return 0;
}

int image_pixel(lua_State* state) {
    auto* held = static_cast<LuaImage*>(luaL_checkudata(state, 1, kImageType));
    const lua_Integer x = luaL_checkinteger(state, 2);
    const lua_Integer y = luaL_checkinteger(state, 3);
    if (x < 0 || y < 0 || x >= held->width || y >= held->height) {
        return luaL_error(state, "position %d, %d is outside the image (%d x %d)", static_cast<int>(x),
                          static_cast<int>(y), held->width, held->height);
    }
    const std::uint8_t* p = held->pixels() + (static_cast<std::size_t>(y) * held->width + x) * 4;
    const std::string text = rgb_text({p[2], p[1], p[0]});
    lua_pushlstring(state, text.data(), text.size());
    return 1;
}

int image_index(lua_State* state) {
    auto* held = static_cast<LuaImage*>(luaL_checkudata(state, 1, kImageType));
    const std::string key = luaL_checkstring(state, 2);
    if (key == "width") {
        lua_pushinteger(state, held->width);
    } else if (key == "height") {
        lua_pushinteger(state, held->height);
    } else if (key == "scale") {
        lua_pushnumber(state, held->scale);
    } else if (key == "save") {
        lua_pushcfunction(state, guarded<image_save>);
    } else if (key == "pixel") {
        lua_pushcfunction(state, guarded<image_pixel>);
    } else {
        lua_pushnil(state);
    }
    return 1;
}

int image_tostring(lua_State* state) {
    auto* held = static_cast<LuaImage*>(luaL_checkudata(state, 1, kImageType));
    lua_pushfstring(state, "image %d x %d", held->width, held->height);
    return 1;
}

std::string value_text(lua_State* state, int index) {
    std::string text = luaL_tolstring(state, index, nullptr);
    lua_pop(state, 1);
    return text;
}

// One side of a region: whole pixels, or a fraction text of the screen's side.
int region_part(lua_State* state, int index, int side, const char* what) {
    if (lua_type(state, index) == LUA_TSTRING) {
        const auto fraction = parse_fraction_text(lua_tostring(state, index));
        if (!fraction) {
            fail(state, "region",
                 std::string(what) + " '" + lua_tostring(state, index) + "' is not a fraction text such as '0.5%'");
        }
        return static_cast<int>(fraction_to_pixel(*fraction, side));
    }
    int whole = 0;
    const lua_Integer value = lua_tointegerx(state, index, &whole);
    if (whole == 0 || lua_type(state, index) != LUA_TNUMBER || value < -1000000 || value > 1000000) {
        fail(state, "region",
             std::string(what) + " must be whole pixels or a fraction text, not " + value_text(state, index));
    }
    return static_cast<int>(value);
}

// {x, y, w, h} at `index` (a table or a list of the script), inside the
// screen; the whole screen when it is nil. A region reaching past the screen's
// edge is cut at it; one that is empty or wholly off it is refused.
ScreenRect region_at(lua_State* state, int index, DesktopView::Size screen) {
    const ScreenRect whole{0, 0, screen.width, screen.height};
    if (lua_isnoneornil(state, index)) {
        return whole;
    }
    const int type = lua_type(state, index);
    if ((type != LUA_TTABLE && type != LUA_TUSERDATA) || luaL_len(state, index) != 4) {
        fail(state, "region", "must be a list {x, y, w, h}, not " + value_text(state, index));
    }
    int parts[4];
    const char* names[] = {"x", "y", "w", "h"};
    for (int i = 0; i < 4; ++i) {
        lua_geti(state, index, i + 1);
        parts[i] = region_part(state, -1, i % 2 == 0 ? screen.width : screen.height, names[i]);
        lua_pop(state, 1);
    }
    const std::string text = std::to_string(parts[0]) + ", " + std::to_string(parts[1]) + ", " +
                             std::to_string(parts[2]) + ", " + std::to_string(parts[3]);
    if (parts[2] <= 0 || parts[3] <= 0) {
        fail(state, "region", "is empty: {" + text + "}");
    }
    const long long left = std::max(0, parts[0]);
    const long long top = std::max(0, parts[1]);
    const long long right = std::min<long long>(static_cast<long long>(parts[0]) + parts[2], screen.width);
    const long long bottom = std::min<long long>(static_cast<long long>(parts[1]) + parts[3], screen.height);
    if (right <= left || bottom <= top) {
        fail(state, "region",
             "lies off the screen (" + std::to_string(screen.width) + " x " + std::to_string(screen.height) + "): {" +
                 text + "}");
    }
    return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
            static_cast<int>(bottom - top)};
}

ScreenImage capture_region(DesktopView* view, ScreenRect region) {
    ScreenImage image = view->capture(region);
    image.scale = view->desktop_scale();
    return image;
}

// The options table at `index`, or none.
bool has_options(lua_State* state, int index) {
    if (lua_isnoneornil(state, index)) {
        return false;
    }
    luaL_checktype(state, index, LUA_TTABLE);
    return true;
}

// Pushes options[name]; nil when there are no options.
int option(lua_State* state, int index, const char* name) {
    if (!has_options(state, index)) {
        lua_pushnil(state);
        return LUA_TNIL;
    }
    return lua_getfield(state, index, name);
}

double number_option(lua_State* state, int index, const char* name, double fallback, double lowest, double highest) {
    const int type = option(state, index, name);
    double value = fallback;
    if (type != LUA_TNIL) {
        int number = 0;
        value = lua_tonumberx(state, -1, &number);
        if (number == 0 || type != LUA_TNUMBER || std::isnan(value) || value < lowest || value > highest) {
            char range[96];
            std::snprintf(range, sizeof range, "must be a number from %g to %g, not ", lowest, highest);
            fail(state, name, range + value_text(state, -1));
        }
    }
    lua_pop(state, 1);
    return value;
}

std::chrono::milliseconds timeout_option(lua_State* state, int index) {
    return std::chrono::milliseconds(
        std::llround(number_option(state, index, "timeout", 0, 0, static_cast<double>(kLongestTimeout))));
}

// Looks until `look` says it found what it sought or the timeout is over,
// polling at most every kPollInterval; false when a stop ended the wait.
template <class Look> bool poll(std::chrono::milliseconds timeout, Look look) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    PluginHost* host = plugin_host();
    while (true) {
        const auto started = std::chrono::steady_clock::now();
        if (look()) {
            return true;
        }
        if (stop_pending()) {
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return true;
        }
        const auto pause = std::min(deadline - now, started + kPollInterval - now);
        if (pause > std::chrono::steady_clock::duration::zero()) {
            if (host == nullptr || !host->wait) {
                return true; // outside a run: one look
            }
            if (!host->wait(std::chrono::ceil<std::chrono::milliseconds>(pause))) {
                return false;
            }
        }
    }
}

void set_field(lua_State* state, const char* key, lua_Integer value) {
    lua_pushinteger(state, value);
    lua_setfield(state, -2, key);
}

void push_place(lua_State* state, ScreenRect place) {
    lua_createtable(state, 0, 6);
    set_field(state, "x", place.x);
    set_field(state, "y", place.y);
    set_field(state, "w", place.width);
    set_field(state, "h", place.height);
}

int host_capture(lua_State* state) {
    DesktopView* view = image_view(state);
    const ScreenRect region = region_at(state, 1, view->screen_size());
    push_image(state, capture_region(view, region));
    return 1;
}

// find_image(image_or_path, {region, similarity, scales, grayscale, timeout}):
// the match, or nil, the best score seen and its place, and whether a stop
// ended the search.
int host_find_image(lua_State* state) {
    DesktopView* view = image_view(state);
    ScreenImage anchor;
    std::string described;
    if (auto* held = static_cast<LuaImage*>(luaL_testudata(state, 1, kImageType))) {
        anchor = image_of(held);
        described = "an image of " + std::to_string(anchor.width) + " x " + std::to_string(anchor.height);
    } else if (lua_type(state, 1) == LUA_TSTRING) {
        const std::string path = lua_tostring(state, 1);
        described = utf8::make_valid(path);
        try {
            anchor = read_png(script_path(path));
        } catch (const std::exception& error) {
            fail(state, "image", error.what());
        }
    } else {
        fail(state, "image", "must be an image or the path of a PNG file, not " + value_text(state, 1));
    }
    const DesktopView::Size screen = view->screen_size();
    option(state, 2, "region");
    const ScreenRect region = region_at(state, lua_gettop(state), screen);
    lua_pop(state, 1);
    const double similarity = number_option(state, 2, "similarity", 0.9, 0, 1);
    MatchRequest request;
    request.scales.clear();
    if (option(state, 2, "scales") != LUA_TNIL) {
        const int list = lua_gettop(state);
        const int type = lua_type(state, list);
        const lua_Integer count = type == LUA_TTABLE || type == LUA_TUSERDATA ? luaL_len(state, list) : 0;
        if (count < 1 || count > 16) {
            fail(state, "scales", "must be a list of 1 to 16 numbers above 0, not " + value_text(state, list));
        }
        for (lua_Integer i = 1; i <= count; ++i) {
            lua_geti(state, list, i);
            const double scale = lua_tonumber(state, -1);
            if (lua_type(state, -1) != LUA_TNUMBER || !(scale > 0) || scale > 16) {
                fail(state, "scales", "a scale must be a number above 0 and at most 16, not " + value_text(state, -1));
            }
            request.scales.push_back(scale);
            lua_pop(state, 1);
        }
    } else {
        // The anchor's own size, and the size it has now if the desktop's
        // scale changed since it was taken.
        request.scales.push_back(1.0);
        const double ratio = view->desktop_scale() / anchor.scale;
        if (std::abs(ratio - 1.0) > 0.01 && ratio > 0.1 && ratio < 10) {
            request.scales.push_back(ratio);
        }
    }
    lua_pop(state, 1);
    if (option(state, 2, "grayscale") != LUA_TNIL) {
        if (!lua_isboolean(state, -1)) {
            fail(state, "grayscale", "must be true or false, not " + value_text(state, -1));
        }
        request.grayscale = lua_toboolean(state, -1) != 0;
    }
    lua_pop(state, 1);
    const auto timeout = timeout_option(state, 2);

    bool fits = false;
    for (const double scale : request.scales) {
        fits = fits || (std::lround(anchor.width * scale) <= region.width &&
                        std::lround(anchor.height * scale) <= region.height);
    }
    if (!fits) {
        fail(state, "image",
             "'" + described + "' (" + std::to_string(anchor.width) + " x " + std::to_string(anchor.height) +
                 ") is larger than the region searched (" + std::to_string(region.width) + " x " +
                 std::to_string(region.height) + ")");
    }

    Vision& search = vision();
    ImageMatch best;
    bool found = false;
    // A screen that did not change since the last look is not searched again.
    ScreenImage last;
    ImageMatch last_match;
    const bool ended = poll(timeout, [&] {
        ImageMatch match;
        ScreenImage picture = capture_region(view, region);
        if (picture.bgra == last.bgra) {
            match = last_match;
        } else {
            try {
                match = search.find(picture, anchor, request);
            } catch (const std::invalid_argument& error) {
                fail(state, "image", "'" + described + "': " + error.what());
            }
            last = std::move(picture);
            last_match = match;
        }
        match.place.x += region.x;
        match.place.y += region.y;
        if (match.score > best.score) {
            best = match;
        }
        found = match.score >= similarity;
        return found;
    });
    if (found) {
        push_place(state, best.place);
        lua_pushnumber(state, best.score);
        lua_setfield(state, -2, "score");
        lua_pushnumber(state, best.scale);
        lua_setfield(state, -2, "scale");
        return 1;
    }
    lua_pushnil(state);
    lua_pushnumber(state, best.score);
    push_place(state, best.place);
    lua_pushboolean(state, !ended);
    return 4;
}

std::string language_option(lua_State* state, int index) {
    std::string language = "eng";
    if (option(state, index, "lang") != LUA_TNIL) {
        if (lua_type(state, -1) != LUA_TSTRING) {
            fail(state, "lang", "must be a text such as \"eng\", not " + value_text(state, -1));
        }
        language = lua_tostring(state, -1);
    }
    lua_pop(state, 1);
    return language;
}

// The words of a picture of `region`, with their places on the screen; empty after a stop.
std::vector<TextWord> read_words(lua_State* state, const ScreenImage& picture, ScreenRect region,
                                 const std::string& language) {
    try {
        std::vector<TextWord> words = vision().read(picture, language, [] { return stop_pending(); });
        for (TextWord& word : words) {
            word.place.x += region.x;
            word.place.y += region.y;
            word.text = utf8::make_valid(word.text);
        }
        return words;
    } catch (const std::invalid_argument& error) {
        fail(state, "lang", "'" + utf8::make_valid(language) + "': " + error.what());
    }
}

// Lines of words as they were read.
std::string joined(const std::vector<TextWord>& words) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) {
            text += words[i].line != words[i - 1].line ? "\n" : " ";
        }
        text += words[i].text;
    }
    return text;
}

std::string folded(std::string text, bool match_case) {
    if (!match_case) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    }
    return text;
}

// The words of one line that hold `sought`, as one box; confidence is the
// lowest of theirs.
bool find_in(const std::vector<TextWord>& words, const std::string& sought, bool match_case, TextWord* found) {
    const std::string target = folded(sought, match_case);
    std::size_t first = 0;
    while (first < words.size()) {
        std::size_t last = first;
        while (last + 1 < words.size() && words[last + 1].line == words[first].line) {
            ++last;
        }
        std::string line;
        std::vector<std::size_t> starts;
        for (std::size_t i = first; i <= last; ++i) {
            if (i > first) {
                line += ' ';
            }
            starts.push_back(line.size());
            line += folded(words[i].text, match_case);
        }
        if (const std::size_t at = line.find(target); at != std::string::npos && !target.empty()) {
            const auto word_at = [&](std::size_t offset) {
                return first +
                       static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), offset) -
                                                starts.begin()) -
                       1;
            };
            const std::size_t from = word_at(at);
            const std::size_t to = word_at(at + target.size() - 1);
            int left = words[from].place.x, top = words[from].place.y;
            int right = left + words[from].place.width, bottom = top + words[from].place.height;
            double confidence = words[from].confidence;
            for (std::size_t i = from; i <= to; ++i) {
                left = std::min(left, words[i].place.x);
                top = std::min(top, words[i].place.y);
                right = std::max(right, words[i].place.x + words[i].place.width);
                bottom = std::max(bottom, words[i].place.y + words[i].place.height);
                confidence = std::min(confidence, words[i].confidence);
            }
            found->place = {left, top, right - left, bottom - top};
            found->confidence = confidence;
            return true;
        }
        first = last + 1;
    }
    return false;
}

// find_text(text, {region, lang, timeout, match_case}): the place, or nil, the
// text last read and whether a stop ended the search.
int host_find_text(lua_State* state) {
    DesktopView* view = image_view(state);
    if (lua_type(state, 1) != LUA_TSTRING || lua_rawlen(state, 1) == 0) {
        fail(state, "text", "must be a text that is not empty, not " + value_text(state, 1));
    }
    const std::string sought = lua_tostring(state, 1);
    option(state, 2, "region");
    const ScreenRect region = region_at(state, lua_gettop(state), view->screen_size());
    lua_pop(state, 1);
    const std::string language = language_option(state, 2);
    const auto timeout = timeout_option(state, 2);
    bool match_case = false;
    if (option(state, 2, "match_case") != LUA_TNIL) {
        if (!lua_isboolean(state, -1)) {
            fail(state, "match_case", "must be true or false, not " + value_text(state, -1));
        }
        match_case = lua_toboolean(state, -1) != 0;
    }
    lua_pop(state, 1);

    std::string read;
    TextWord found;
    bool seen = false;
    // OCR costs far more than a look: a screen that did not change is not read again.
    ScreenImage last;
    const bool ended = poll(timeout, [&] {
        ScreenImage picture = capture_region(view, region);
        if (picture.bgra == last.bgra) {
            return false;
        }
        const std::vector<TextWord> words = read_words(state, picture, region, language);
        if (stop_pending()) {
            return false; // cut short: what was read says nothing
        }
        last = std::move(picture);
        read = joined(words);
        seen = find_in(words, sought, match_case, &found);
        return seen;
    });
    if (seen) {
        push_place(state, found.place);
        lua_pushnumber(state, found.confidence);
        lua_setfield(state, -2, "confidence");
        return 1;
    }
    lua_pushnil(state);
    lua_pushlstring(state, read.data(), read.size());
    lua_pushboolean(state, !ended);
    return 3;
}

int host_read_text(lua_State* state) {
    DesktopView* view = image_view(state);
    const ScreenRect region = region_at(state, 1, view->screen_size());
    const std::string language = language_option(state, 2);
    const std::string text = joined(read_words(state, capture_region(view, region), region, language));
    lua_pushlstring(state, text.data(), text.size());
    return 1;
}

// play_event({delay, event_type, action_type, action}): plays it as an event
// object of the script would play, so the log shows it.
int host_play_event(lua_State* state) {
    luaL_checktype(state, 1, LUA_TTABLE);
    PluginHost* host = plugin_host();
    if (host == nullptr || !host->play_event) {
        return luaL_error(state, "reprisa.play_event works only while a script plays");
    }
    host->play_event(to_json(state, 1, Conversion::strict));
    return 0;
}

} // namespace

void install_screen_api(lua_State* state) {
    const luaL_Reg image_methods[] = {
        {"__index", guarded<image_index>}, {"__tostring", guarded<image_tostring>}, {nullptr, nullptr}};
    luaL_newmetatable(state, kImageType);
    luaL_setfuncs(state, image_methods, 0);
    lua_pop(state, 1);

    const luaL_Reg functions[] = {
        {"capture", guarded<host_capture>},       {"find_image", guarded<host_find_image>},
        {"find_text", guarded<host_find_text>},   {"read_text", guarded<host_read_text>},
        {"play_event", guarded<host_play_event>}, {nullptr, nullptr},
    };
    luaL_setfuncs(state, functions, 0);
}

} // namespace reprisa::lua
