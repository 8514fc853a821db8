#include "script/Parser.h"

#include "Util/FileNames.h"
#include "Util/Json5.h"
#include "Util/Log.h"
#include "Util/Notation.h"

#include <QByteArrayView>
#include <QString>

#include <iconv.h>

#include <cerrno>
#include <cmath>
#include <string>
#include <string_view>

namespace reprisa {
namespace {

// Read once into the buffer that the reader parses from: a long recording is
// tens of megabytes, and every copy of it shows in the time to the first event.
// Opened by its exact bytes: a name may begin with ':' or not be UTF-8.
QByteArray read_bytes(const QString& path) {
    return read_whole_file(path, "script");
}

std::string_view view_of(const QByteArray& bytes) {
    return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace

// NaN equals nothing, not even itself, so a label holding one can never be
// reached; it also cannot be ordered, so it must never be a key of the label
// map (or be looked up in it): one such key breaks every lookup.
bool holds_nan(const Json& value) {
    if (value.is_number_float()) {
        return std::isnan(value.get<double>());
    }
    if (value.is_structured()) {
        for (const Json& element : value) {
            if (holds_nan(element)) {
                return true;
            }
        }
    }
    return false;
}

std::string gbk_to_utf8(const std::string& bytes) {
    iconv_t converter = iconv_open("UTF-8", "GBK");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        throw Error("This system cannot convert GBK text");
    }
    std::string out(bytes.size() * 2 + 16, '\0');
    char* in_ptr = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    char* out_ptr = out.data();
    std::size_t out_left = out.size();
    const std::size_t result = iconv(converter, &in_ptr, &in_left, &out_ptr, &out_left);
    const int error = errno;
    iconv_close(converter);
    if (result == static_cast<std::size_t>(-1)) {
        throw Error("The script is neither UTF-8 nor GBK text (byte " + std::to_string(bytes.size() - in_left + 1) +
                    (error == EILSEQ ? " cannot be decoded)" : " starts an incomplete character)"));
    }
    out.resize(out.size() - out_left);
    return out;
}

namespace {

std::string_view without_bom(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    return text;
}

JsonObject* find_label(const LabelMap& label_maps, const Json& label) {
    if (holds_nan(label)) {
        return nullptr;
    }
    const auto known = label_maps.find(label);
    return known != label_maps.end() ? known->second : nullptr;
}

Json& required_key(Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) {
        throw Error("A '" + plain_text(object["type"]) + "' object needs the key '" + key +
                    "': " + to_notation(object));
    }
    return *found;
}

JsonObject* link_unguarded(Json& objects, JsonObject* target_object, LabelMap& label_maps, PendingMap& pending_dict,
                           ScriptChain& chain) {
    if (!objects.is_array()) {
        throw Error("A list of script objects was expected, not " + to_notation(objects));
    }
    JsonObject* current = nullptr;
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
        if (!it->is_object()) {
            throw Error("A script object must be a map, not " + to_notation(*it));
        }
        current = chain.make_node(std::move(*it));
        Json& content = current->content;

        const auto label = content.find("label");
        if (label != content.end() && !label->is_null() && !holds_nan(*label)) {
            const auto known = label_maps.find(*label);
            if (known != label_maps.end()) {
                spdlog::warn("Overwrite label {} to object {}", plain_text(*label), to_notation(content));
                known->second = current;
            } else {
                label_maps.emplace(*label, current);
            }
        }

        const auto type = content.find("type");
        const std::string type_name = type != content.end() && type->is_string() ? type->get<std::string>() : "";
        if (type_name == "event" || type_name == "subroutine" || type_name == "custom") {
            current->next_object = target_object;
        } else if (type_name == "sequence") {
            current->next_object = target_object;
            Json& events = required_key(content, "events");
            current->events = ScriptParser::link_objects(events, nullptr, label_maps, pending_dict, chain);
            events = nullptr;
        } else if (type_name == "if") {
            // The branches are linked from copies: the if's own content keeps
            // its lists as written, for plugins and log lines.
            Json do_list = required_key(content, "do");
            Json else_list = required_key(content, "else");
            current->next_object = ScriptParser::link_objects(do_list, target_object, label_maps, pending_dict, chain);
            current->next_object_if_false =
                ScriptParser::link_objects(else_list, target_object, label_maps, pending_dict, chain);
        } else if (type_name == "goto") {
            const Json& tolabel = required_key(content, "tolabel");
            if (JsonObject* known = find_label(label_maps, tolabel)) {
                current->next_object = known;
            } else {
                pending_dict.emplace_back(current, tolabel);
            }
        } else {
            throw Error("Unexpected event type at " + to_notation(content));
        }
        target_object = current;
    }
    return current;
}

} // namespace

JsonObject* ScriptChain::make_node(Json content) {
    JsonObject& node = nodes_.emplace_back();
    node.content = std::move(content);
    node.chain = this;
    return &node;
}

std::optional<Json> Parser::read_document(const QString& path, const char* parser_name) {
    spdlog::info("{}", parser_name);
    std::optional<Json> document;
    QByteArray bytes;
    std::string utf8_failure;
    try {
        bytes = read_bytes(path);
        document = json5::parse(without_bom(view_of(bytes)));
    } catch (const std::exception& first) {
        utf8_failure = first.what();
    }
    if (!document) {
        // Not UTF-8 JSON5: older files were saved in GBK.
        try {
            if (bytes.isEmpty()) {
                bytes = read_bytes(path);
            }
            document = json5::parse(without_bom(gbk_to_utf8(std::string(view_of(bytes)))));
        } catch (const std::exception& second) {
            // A file that is valid UTF-8 was meant as UTF-8: its own error is the one to show.
            const bool is_utf8 = !bytes.isEmpty() && QByteArrayView(bytes).isValidUtf8();
            spdlog::error("{}", is_utf8 ? utf8_failure : std::string(second.what()));
            spdlog::error("无法解析脚本，请检查是否存在语法问题");
            return std::nullopt;
        }
    }
    bytes = QByteArray(); // the document holds everything from here on
    spdlog::debug("Script content");
    // Written straight to the log in pieces: the notation of a long recording
    // is as long as the file.
    log_in_pieces(spdlog::level::debug,
                  [&](std::string& out, const std::function<void()>& spill) { write_notation(*document, out, spill); });
    return document;
}

ChainPtr ScriptParser::parse(const QString& path) {
    std::optional<Json> document = read_document(path, "Use Script Parser");
    if (!document) {
        auto unreadable = std::make_shared<ScriptChain>();
        unreadable->failed = true;
        return unreadable;
    }
    return parse_document(std::move(*document));
}

ChainPtr ScriptParser::parse_document(Json document) {
    if (!document.is_object() || !document.contains("scripts")) {
        throw Error("The script is not a map with the key 'scripts'");
    }
    auto chain = std::make_shared<ScriptChain>();
    LabelMap label_maps;
    PendingMap pending_dict;
    chain->head = link_objects(document["scripts"], nullptr, label_maps, pending_dict, *chain);
    for (auto& [goto_node, label] : pending_dict) {
        if (JsonObject* known = find_label(label_maps, label)) {
            goto_node->next_object = known;
        } else {
            spdlog::error("Could not find label {}", plain_text(label));
            chain->failed = true;
        }
    }
    return chain;
}

JsonObject* ScriptParser::link_objects(Json& objects, JsonObject* target_object, LabelMap& label_maps,
                                       PendingMap& pending_dict, ScriptChain& chain) {
    const auto head = catch_all(
        "link_objects", [&] { return link_unguarded(objects, target_object, label_maps, pending_dict, chain); });
    if (!head) {
        chain.failed = true;
    }
    return head.value_or(nullptr);
}

ChainPtr LegacyParser::parse(const QString& path) {
    std::optional<Json> document = read_document(path, "Use Legacy Parser");
    if (!document) {
        auto unreadable = std::make_shared<ScriptChain>();
        unreadable->failed = true;
        return unreadable;
    }
    return parse_document(std::move(*document));
}

ChainPtr LegacyParser::parse_document(Json document) {
    if (!document.is_array()) {
        throw Error("The script is neither a map with the key 'scripts' nor a list of legacy entries");
    }
    auto chain = std::make_shared<ScriptChain>();
    JsonObject* next = nullptr;
    for (auto it = document.rbegin(); it != document.rend(); ++it) {
        Json& entry = *it;
        if (!entry.is_array() || entry.size() < 4 || !entry[1].is_string() || !entry[2].is_string()) {
            throw Error("A legacy entry must be a list of delay, event type, action type and action, not " +
                        to_notation(entry));
        }
        Json content = Json::object();
        content["delay"] = std::move(entry[0]);
        content["event_type"] = QString::fromStdString(entry[1].get<std::string>()).toUpper().toStdString();
        content["action_type"] = QString::fromStdString(entry[2].get<std::string>()).toLower().toStdString();
        content["action"] = std::move(entry[3]);
        content["type"] = "event";
        JsonObject* node = chain->make_node(std::move(content));
        node->next_object = next;
        next = node;
    }
    chain->head = next;
    return chain;
}

} // namespace reprisa
