#include "Plugin/LuaBinding.h"

#include "Util/Log.h"
#include "Util/Notation.h"
#include "script/Parser.h"

#include <QFile>

#include <lua.hpp>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <new>
#include <variant>
#include <vector>

namespace reprisa {
namespace {

constexpr const char* kNodeType = "reprisa.JsonObject";
constexpr const char* kContentType = "reprisa.Content";
constexpr int kMaxDepth = 100;
const char kNodeCacheKey = 0; // its address keys the node cache in the registry

// Lua in its C++ build raises errors as C++ exceptions of its own type, and a
// pcall swallows any other exception without its message. So every C function
// that Lua calls turns our failures into Lua errors here, while Lua's own
// errors (not std::exception) pass through untouched.
template <int (*Function)(lua_State*)> int guarded(lua_State* state) {
    std::string message;
    try {
        return Function(state);
    } catch (const std::exception& error) {
        message = error.what();
    }
    return luaL_error(state, "%s", message.c_str());
}

// The stop flag the count hook watches (none: plugins run to their end), and
// whether the hook has ended the call now unwinding. Both are set and read on
// the thread that runs Lua, apart from the flag's value.
std::atomic<const std::atomic<bool>*> watched_stop{nullptr};
thread_local bool stop_raised = false;

// Every few thousand VM instructions: a plugin that never returns (a busy
// loop) still sees the stop. Checking a pointer and a flag costs next to
// nothing next to the instructions between two checks.
constexpr int kStopCheckInstructions = 4096;

void stop_hook(lua_State* state, lua_Debug*) {
    const std::atomic<bool>* flag = watched_stop.load(std::memory_order_relaxed);
    if (flag != nullptr && flag->load(std::memory_order_relaxed)) {
        stop_raised = true;
        luaL_error(state, "stopped");
    }
}

// Adds the Lua traceback to an error, as the stand-alone interpreter does.
int message_handler(lua_State* state) {
    const char* message = lua_tostring(state, 1);
    if (message == nullptr) {
        if (luaL_callmeta(state, 1, "__tostring") && lua_type(state, -1) == LUA_TSTRING) {
            message = lua_tostring(state, -1);
        } else {
            message = lua_pushfstring(state, "(error object is a %s value)", luaL_typename(state, 1));
        }
    }
    luaL_traceback(state, state, message, 1);
    return 1;
}

std::string joined_arguments(lua_State* state) {
    std::string line;
    const int count = lua_gettop(state);
    for (int i = 1; i <= count; ++i) {
        std::size_t length = 0;
        const char* text = luaL_tolstring(state, i, &length);
        if (i > 1) {
            line += '\t';
        }
        line.append(text, length);
        lua_pop(state, 1);
    }
    return line;
}

// Plugins run without a console of their own; their output goes to our log.
int log_print(lua_State* state) {
    spdlog::info("{}", joined_arguments(state));
    return 0;
}

int log_write(lua_State* state) {
    std::string text;
    const int count = lua_gettop(state);
    for (int i = 1; i <= count; ++i) {
        std::size_t length = 0;
        const char* piece = luaL_checklstring(state, i, &length);
        text.append(piece, length);
    }
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    spdlog::info("{}", text);
    return 0;
}

int panic(lua_State* state) {
    const char* message = lua_tostring(state, -1);
    spdlog::critical("Unprotected error in the plugin Lua state: {}", message ? message : "(no message)");
    return 0; // Lua aborts
}

// ---- nodes and their content ----------------------------------------------

// Where a content proxy points inside its node's content: map keys and
// 0-based list positions, resolved anew on every access so that a proxy
// never holds a pointer into a value that a write may have replaced.
using PathStep = std::variant<std::string, std::size_t>;

struct NodeHandle {
    JsonObject* node;
    std::weak_ptr<ScriptChain> chain;
};

struct ContentHandle {
    JsonObject* node;
    std::weak_ptr<ScriptChain> chain;
    std::vector<PathStep> path;
};

bool same_owner(const std::weak_ptr<ScriptChain>& a, const std::weak_ptr<ScriptChain>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

std::weak_ptr<ScriptChain> chain_of(JsonObject* node) {
    std::weak_ptr<ScriptChain> chain;
    if (node->chain != nullptr) {
        chain = node->chain->weak_from_this();
    }
    if (chain.expired()) {
        throw Error("A node handed to a plugin must belong to a parsed script that is still playing");
    }
    return chain;
}

void require_live(lua_State* state, const std::weak_ptr<ScriptChain>& chain) {
    if (chain.expired()) {
        luaL_error(state, "This script node belongs to a script that has finished playing; "
                          "a plugin must not keep nodes after its call");
    }
}

NodeHandle& check_node(lua_State* state, int index) {
    auto* handle = static_cast<NodeHandle*>(luaL_checkudata(state, index, kNodeType));
    require_live(state, handle->chain);
    return *handle;
}

template <class Handle> int destroy(lua_State* state) {
    static_cast<Handle*>(lua_touserdata(state, 1))->~Handle();
    return 0;
}

Json* reach_content(lua_State* state, ContentHandle& handle) {
    require_live(state, handle.chain);
    Json* value = &handle.node->content;
    for (const PathStep& step : handle.path) {
        if (const auto* key = std::get_if<std::string>(&step)) {
            auto found = value->is_object() ? value->find(*key) : value->end();
            if (found == value->end()) {
                luaL_error(state, "The content entry '%s' that this value came from is gone", key->c_str());
            }
            value = &*found;
        } else {
            const std::size_t position = std::get<std::size_t>(step);
            if (!value->is_array() || position >= value->size()) {
                luaL_error(state, "The content element %d that this value came from is gone",
                           static_cast<int>(position + 1));
            }
            value = &(*value)[position];
        }
    }
    if (!value->is_object() && !value->is_array()) {
        luaL_error(state, "This part of the node's content is no longer a list or map");
    }
    return value;
}

ContentHandle& check_content(lua_State* state, int index) {
    return *static_cast<ContentHandle*>(luaL_checkudata(state, index, kContentType));
}

void push_content(lua_State* state, const ContentHandle& parent, PathStep step) {
    std::vector<PathStep> path = parent.path;
    path.push_back(std::move(step));
    void* memory = lua_newuserdatauv(state, sizeof(ContentHandle), 0);
    new (memory) ContentHandle{parent.node, parent.chain, std::move(path)};
    luaL_setmetatable(state, kContentType);
}

// A scalar is given as a Lua value; lists and maps as proxies into the content.
void push_child(lua_State* state, const ContentHandle& parent, const Json& child, PathStep step) {
    if (child.is_object() || child.is_array()) {
        push_content(state, parent, std::move(step));
    } else {
        push_json(state, child);
    }
}

// Lua lists start at 1; gives the 0-based position, or none for another key.
std::optional<std::size_t> list_position(lua_State* state, int index) {
    int is_integer = 0;
    const lua_Integer key = lua_tointegerx(state, index, &is_integer);
    if (!is_integer || lua_type(state, index) != LUA_TNUMBER || key < 1) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(key - 1);
}

int content_index(lua_State* state) {
    ContentHandle& handle = check_content(state, 1);
    const Json& target = *reach_content(state, handle);
    if (target.is_object()) {
        if (lua_type(state, 2) != LUA_TSTRING) {
            lua_pushnil(state);
            return 1;
        }
        std::size_t length = 0;
        const char* text = lua_tolstring(state, 2, &length);
        std::string key(text, length);
        auto found = target.find(key);
        if (found == target.end()) {
            lua_pushnil(state);
        } else {
            push_child(state, handle, *found, std::move(key));
        }
        return 1;
    }
    const auto position = list_position(state, 2);
    if (!position || *position >= target.size()) {
        lua_pushnil(state);
    } else {
        push_child(state, handle, target[*position], *position);
    }
    return 1;
}

int content_newindex(lua_State* state) {
    ContentHandle& handle = check_content(state, 1);
    const bool erase = lua_isnil(state, 3);
    Json value = erase ? Json() : to_json(state, 3, Conversion::strict);
    Json& target = *reach_content(state, handle);
    if (target.is_object()) {
        if (lua_type(state, 2) != LUA_TSTRING) {
            return luaL_error(state, "A map in a script's content takes text keys, not a %s", luaL_typename(state, 2));
        }
        std::size_t length = 0;
        const char* text = lua_tolstring(state, 2, &length);
        const std::string key(text, length);
        if (erase) {
            target.erase(key);
        } else {
            target[key] = std::move(value);
        }
        return 0;
    }
    const auto position = list_position(state, 2);
    if (position && *position < target.size()) {
        target[*position] = std::move(value);
    } else if (position && *position == target.size()) {
        if (!erase) {
            target.push_back(std::move(value));
        }
    } else {
        return luaL_error(state, "Index %s is outside the list of %d elements (a list grows only at its end)",
                          luaL_tolstring(state, 2, nullptr), static_cast<int>(target.size()));
    }
    return 0;
}

int content_len(lua_State* state) {
    ContentHandle& handle = check_content(state, 1);
    const Json& target = *reach_content(state, handle);
    lua_pushinteger(state, target.is_array() ? static_cast<lua_Integer>(target.size()) : 0);
    return 1;
}

// Iterator of pairs(): upvalue 1 is the proxy, upvalue 2 the next 0-based position.
int content_next(lua_State* state) {
    ContentHandle& handle = check_content(state, lua_upvalueindex(1));
    const Json& target = *reach_content(state, handle);
    const auto position = static_cast<std::size_t>(lua_tointeger(state, lua_upvalueindex(2)));
    if (position >= target.size()) {
        return 0;
    }
    lua_pushinteger(state, static_cast<lua_Integer>(position + 1));
    lua_replace(state, lua_upvalueindex(2));
    if (target.is_array()) {
        lua_pushinteger(state, static_cast<lua_Integer>(position + 1));
        push_child(state, handle, target[position], position);
    } else {
        const auto& entry = *(target.get_ref<const Json::object_t&>().begin() + static_cast<std::ptrdiff_t>(position));
        lua_pushlstring(state, entry.first.data(), entry.first.size());
        push_child(state, handle, entry.second, entry.first);
    }
    return 2;
}

int content_pairs(lua_State* state) {
    check_content(state, 1);
    lua_pushvalue(state, 1);
    lua_pushinteger(state, 0);
    lua_pushcclosure(state, guarded<content_next>, 2);
    return 1;
}

int content_tostring(lua_State* state) {
    ContentHandle& handle = check_content(state, 1);
    const std::string text = to_notation(*reach_content(state, handle));
    lua_pushlstring(state, text.data(), text.size());
    return 1;
}

enum class NodeField { content, next_object, next_object_if_false, events };

NodeField node_field(lua_State* state, int index) {
    const char* name = lua_type(state, index) == LUA_TSTRING ? lua_tostring(state, index) : "";
    const std::string_view key(name);
    if (key == "content") {
        return NodeField::content;
    }
    if (key == "next_object") {
        return NodeField::next_object;
    }
    if (key == "next_object_if_false") {
        return NodeField::next_object_if_false;
    }
    if (key == "events") {
        return NodeField::events;
    }
    luaL_error(state, "A script node has no field '%s' (it has content, next_object, next_object_if_false, events)",
               luaL_tolstring(state, index, nullptr));
    return NodeField::content;
}

JsonObject*& link_of(JsonObject* node, NodeField field) {
    switch (field) {
    case NodeField::next_object_if_false:
        return node->next_object_if_false;
    case NodeField::events:
        return node->events;
    default:
        return node->next_object;
    }
}

int node_index(lua_State* state) {
    NodeHandle& handle = check_node(state, 1);
    const NodeField field = node_field(state, 2);
    if (field == NodeField::content) {
        void* memory = lua_newuserdatauv(state, sizeof(ContentHandle), 0);
        new (memory) ContentHandle{handle.node, handle.chain, {}};
        luaL_setmetatable(state, kContentType);
    } else {
        push_node(state, link_of(handle.node, field));
    }
    return 1;
}

int node_newindex(lua_State* state) {
    NodeHandle& handle = check_node(state, 1);
    const NodeField field = node_field(state, 2);
    if (field == NodeField::content) {
        if (lua_type(state, 3) != LUA_TTABLE && !luaL_testudata(state, 3, kContentType)) {
            return luaL_error(state, "A node's content must be a table, not a %s", luaL_typename(state, 3));
        }
        Json content = to_json(state, 3, Conversion::strict);
        if (content.is_array() && content.empty()) {
            content = Json::object();
        }
        if (!content.is_object()) {
            return luaL_error(state, "A node's content must be a map, not a list");
        }
        handle.node->content = std::move(content);
        return 0;
    }
    JsonObject* target = nullptr;
    if (!lua_isnil(state, 3)) {
        if (!luaL_testudata(state, 3, kNodeType)) {
            return luaL_error(state, "A link must be a script node or nil, not a %s", luaL_typename(state, 3));
        }
        NodeHandle& other = check_node(state, 3);
        if (other.node->chain != handle.node->chain) {
            return luaL_error(state, "A link must stay within one script file: the node belongs to another script");
        }
        target = other.node;
    }
    link_of(handle.node, field) = target;
    return 0;
}

int node_tostring(lua_State* state) {
    NodeHandle& handle = check_node(state, 1);
    const std::string text = "JsonObject " + to_notation(handle.node->content);
    lua_pushlstring(state, text.data(), text.size());
    return 1;
}

void define_metatables(lua_State* state) {
    const luaL_Reg node_methods[] = {{"__index", guarded<node_index>},
                                     {"__newindex", guarded<node_newindex>},
                                     {"__tostring", guarded<node_tostring>},
                                     {"__gc", destroy<NodeHandle>},
                                     {nullptr, nullptr}};
    luaL_newmetatable(state, kNodeType);
    luaL_setfuncs(state, node_methods, 0);
    lua_pop(state, 1);

    const luaL_Reg content_methods[] = {{"__index", guarded<content_index>},
                                        {"__newindex", guarded<content_newindex>},
                                        {"__len", guarded<content_len>},
                                        {"__pairs", guarded<content_pairs>},
                                        {"__tostring", guarded<content_tostring>},
                                        {"__gc", destroy<ContentHandle>},
                                        {nullptr, nullptr}};
    luaL_newmetatable(state, kContentType);
    luaL_setfuncs(state, content_methods, 0);
    lua_pop(state, 1);

    // node pointer -> its userdata; weak values, so a node the plugins no
    // longer hold is collected.
    lua_newtable(state);
    lua_newtable(state);
    lua_pushliteral(state, "v");
    lua_setfield(state, -2, "__mode");
    lua_setmetatable(state, -2);
    lua_rawsetp(state, LUA_REGISTRYINDEX, &kNodeCacheKey);
}

void replace_output(lua_State* state) {
    lua_pushcfunction(state, guarded<log_print>);
    lua_setglobal(state, "print");
    lua_getglobal(state, "io");
    lua_pushcfunction(state, guarded<log_write>);
    lua_setfield(state, -2, "write");
    lua_pop(state, 1);
}

// ---- value conversion ------------------------------------------------------

Json to_json_at(lua_State* state, int index, Conversion conversion, int depth);

std::string key_text(lua_State* state, int index, Conversion conversion) {
    switch (lua_type(state, index)) {
    case LUA_TSTRING: {
        std::size_t length = 0;
        const char* text = lua_tolstring(state, index, &length);
        return std::string(text, length);
    }
    case LUA_TNUMBER:
        break;
    default:
        if (conversion == Conversion::strict) {
            luaL_error(state, "A map key must be a text or a number, not a %s", luaL_typename(state, index));
        }
    }
    std::size_t length = 0;
    const char* text = luaL_tolstring(state, index, &length); // works on a copy, so lua_next stays sound
    std::string key(text, length);
    lua_pop(state, 1);
    return key;
}

Json table_to_json(lua_State* state, int index, Conversion conversion, int depth) {
    luaL_checkstack(state, 4, "converting a table");
    std::size_t count = 0;
    lua_Integer largest = 0;
    bool sequence = true;
    lua_pushnil(state);
    while (lua_next(state, index) != 0) {
        ++count;
        if (lua_isinteger(state, -2) && lua_tointeger(state, -2) >= 1) {
            largest = std::max(largest, lua_tointeger(state, -2));
        } else {
            sequence = false;
        }
        lua_pop(state, 1);
    }
    if (sequence && static_cast<std::size_t>(largest) == count) {
        Json list = Json::array();
        for (lua_Integer i = 1; i <= largest; ++i) {
            lua_rawgeti(state, index, i);
            list.push_back(to_json_at(state, -1, conversion, depth + 1));
            lua_pop(state, 1);
        }
        return list;
    }
    // A Lua table has no order; sorted keys keep what is written the same on every run.
    std::vector<std::pair<std::string, Json>> entries;
    entries.reserve(count);
    lua_pushnil(state);
    while (lua_next(state, index) != 0) {
        std::string key = key_text(state, -2, conversion);
        entries.emplace_back(std::move(key), to_json_at(state, -1, conversion, depth + 1));
        lua_pop(state, 1);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Json map = Json::object();
    for (auto& [key, value] : entries) {
        map[key] = std::move(value);
    }
    return map;
}

Json to_json_at(lua_State* state, int index, Conversion conversion, int depth) {
    index = lua_absindex(state, index);
    if (depth > kMaxDepth) {
        luaL_error(state,
                   "A table nested more than %d levels deep (does it contain itself?) cannot become a script value",
                   kMaxDepth);
    }
    switch (lua_type(state, index)) {
    case LUA_TNONE:
    case LUA_TNIL:
        return nullptr;
    case LUA_TBOOLEAN:
        return static_cast<bool>(lua_toboolean(state, index));
    case LUA_TNUMBER:
        if (lua_isinteger(state, index)) {
            return static_cast<std::int64_t>(lua_tointeger(state, index));
        }
        return static_cast<double>(lua_tonumber(state, index));
    case LUA_TSTRING: {
        std::size_t length = 0;
        const char* text = lua_tolstring(state, index, &length);
        return std::string(text, length);
    }
    case LUA_TTABLE:
        return table_to_json(state, index, conversion, depth);
    case LUA_TUSERDATA:
        if (luaL_testudata(state, index, kContentType)) {
            return *reach_content(state, check_content(state, index));
        }
        break;
    default:
        break;
    }
    if (conversion == Conversion::strict) {
        luaL_error(state, "A %s value cannot be stored in a script's content", luaL_typename(state, index));
    }
    return true; // a function, a node or another object: true, as Lua sees it
}

// Runs the body given to LuaHost::run inside the pcall; keeps our own
// failures apart from Lua's so that they reach the caller unchanged.
struct RunContext {
    void (*body)(void*, lua_State*);
    void* body_argument;
    std::exception_ptr failure;
};

int run_body(lua_State* state) {
    auto* context = static_cast<RunContext*>(lua_touserdata(state, 1));
    lua_settop(state, 0);
    try {
        context->body(context->body_argument, state);
    } catch (const std::exception&) {
        context->failure = std::current_exception();
    }
    return 0;
}

} // namespace

void LuaRef::push(lua_State* state) const {
    if (slot_) {
        lua_rawgeti(state, LUA_REGISTRYINDEX, *slot_);
    } else {
        lua_pushnil(state);
    }
}

LuaRef LuaRef::pop(lua_State* state) {
    LuaRef ref;
    if (lua_isnil(state, -1)) {
        lua_pop(state, 1);
        return ref;
    }
    const int slot = luaL_ref(state, LUA_REGISTRYINDEX);
    ref.slot_ = std::shared_ptr<const int>(new int(slot), [state](const int* pinned) {
        luaL_unref(state, LUA_REGISTRYINDEX, *pinned);
        delete pinned;
    });
    return ref;
}

LuaHost& LuaHost::instance() {
    // Never closed: plugin instances live until the program ends, and closing
    // at exit would run plugin finalisers after the log is gone.
    static LuaHost* host = new LuaHost();
    return *host;
}

LuaHost::LuaHost() : state_(luaL_newstate()) {
    if (state_ == nullptr) {
        throw Error("Cannot create the Lua state for plugins: out of memory");
    }
    lua_atpanic(state_, panic);
    lua_sethook(state_, stop_hook, LUA_MASKCOUNT, kStopCheckInstructions);
    run([](lua_State* state) {
        luaL_openlibs(state);
        replace_output(state);
        define_metatables(state);
    });
}

void LuaHost::watch_stop_flag(const std::atomic<bool>* flag) {
    watched_stop.store(flag);
}

void LuaHost::run_raw(void (*body)(void*, lua_State*), void* data) {
    RunContext context{body, data, nullptr};
    const int base = lua_gettop(state_);
    lua_pushcfunction(state_, message_handler);
    lua_pushcfunction(state_, run_body);
    lua_pushlightuserdata(state_, &context);
    stop_raised = false;
    const int status = lua_pcall(state_, 1, 0, base + 1);
    if (status != LUA_OK && stop_raised) {
        lua_settop(state_, base);
        stop_raised = false;
        throw LuaStopped();
    }
    if (status != LUA_OK) {
        const char* message = lua_tostring(state_, -1);
        std::string text = message != nullptr ? message : "(error object is not a text)";
        lua_settop(state_, base);
        throw Error(text);
    }
    lua_settop(state_, base);
    if (context.failure) {
        std::rethrow_exception(context.failure);
    }
}

void LuaHost::add_package_path(const QString& folder) {
    if (!path_folders_.insert(folder).second) {
        return;
    }
    const std::string places = (";" + folder + "/?.lua;" + folder + "/?/init.lua").toStdString();
    run([&](lua_State* state) {
        lua_getglobal(state, "package");
        lua_getfield(state, -1, "path");
        std::string path = lua_tostring(state, -1) ? lua_tostring(state, -1) : "";
        path += places;
        lua_pushlstring(state, path.data(), path.size());
        lua_setfield(state, -3, "path");
    });
    added_path_ += places;
}

void push_json(lua_State* state, const Json& value) {
    luaL_checkstack(state, 3, "converting a script value");
    switch (value.type()) {
    case Json::value_t::boolean:
        lua_pushboolean(state, value.get<bool>());
        break;
    case Json::value_t::number_integer:
        lua_pushinteger(state, static_cast<lua_Integer>(value.get<std::int64_t>()));
        break;
    case Json::value_t::number_unsigned: {
        const auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<lua_Integer>::max())) {
            lua_pushinteger(state, static_cast<lua_Integer>(number));
        } else {
            lua_pushnumber(state, static_cast<lua_Number>(number));
        }
        break;
    }
    case Json::value_t::number_float:
        lua_pushnumber(state, value.get<double>());
        break;
    case Json::value_t::string: {
        const auto& text = value.get_ref<const std::string&>();
        lua_pushlstring(state, text.data(), text.size());
        break;
    }
    case Json::value_t::array: {
        lua_createtable(state, static_cast<int>(value.size()), 0);
        lua_Integer position = 1;
        for (const Json& element : value) {
            push_json(state, element);
            lua_rawseti(state, -2, position++);
        }
        break;
    }
    case Json::value_t::object:
        lua_createtable(state, 0, static_cast<int>(value.size()));
        for (const auto& [key, element] : value.items()) {
            if (element.is_null()) {
                continue; // a Lua table cannot hold nil
            }
            lua_pushlstring(state, key.data(), key.size());
            push_json(state, element);
            lua_rawset(state, -3);
        }
        break;
    default:
        lua_pushnil(state);
        break;
    }
}

Json to_json(lua_State* state, int index, Conversion conversion) {
    return to_json_at(state, index, conversion, 0);
}

void push_node(lua_State* state, JsonObject* node) {
    if (node == nullptr) {
        lua_pushnil(state);
        return;
    }
    std::weak_ptr<ScriptChain> chain = chain_of(node);
    luaL_checkstack(state, 4, "pushing a node");
    lua_rawgetp(state, LUA_REGISTRYINDEX, &kNodeCacheKey);
    lua_rawgetp(state, -1, node);
    if (auto* cached = static_cast<NodeHandle*>(luaL_testudata(state, -1, kNodeType))) {
        // An address may come back for a node of a later chain; such an entry is stale.
        if (cached->node == node && same_owner(cached->chain, chain)) {
            lua_remove(state, -2);
            return;
        }
    }
    lua_pop(state, 1);
    void* memory = lua_newuserdatauv(state, sizeof(NodeHandle), 0);
    new (memory) NodeHandle{node, std::move(chain)};
    luaL_setmetatable(state, kNodeType);
    lua_pushvalue(state, -1);
    lua_rawsetp(state, -3, node);
    lua_remove(state, -2);
}

Json call_with_node(const LuaRef& function, JsonObject* node) {
    Json result;
    LuaHost::instance().run([&](lua_State* state) {
        function.push(state);
        push_node(state, node);
        lua_call(state, 1, 1);
        result = to_json(state, -1, Conversion::lenient);
    });
    return result;
}

} // namespace reprisa
