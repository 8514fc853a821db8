#include "Plugin/LuaBinding.h"

#include "Plugin/LuaShared.h"
#include "Util/Log.h"
#include "Util/Notation.h"
#include "script/Parser.h"

#include <lua.hpp>

#include <memory>
#include <new>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace reprisa {
namespace {

using lua::guarded;

constexpr const char* kNodeType = "reprisa.JsonObject";
constexpr const char* kContentType = "reprisa.Content";
const char kNodeCacheKey = 0; // its address keys the node cache in the registry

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

} // namespace

namespace lua {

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

const Json* content_value(lua_State* state, int index) {
    if (!luaL_testudata(state, index, kContentType)) {
        return nullptr;
    }
    return reach_content(state, check_content(state, index));
}

} // namespace lua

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

Json call_with_node(const LuaRef& function, JsonObject* node, JsonObject* sequence) {
    Json result;
    LuaHost::instance().run([&](lua_State* state) {
        function.push(state);
        push_node(state, node);
        if (sequence != nullptr) {
            push_node(state, sequence);
        }
        lua_call(state, sequence != nullptr ? 2 : 1, 1);
        result = to_json(state, -1, Conversion::lenient);
    });
    return result;
}

} // namespace reprisa
