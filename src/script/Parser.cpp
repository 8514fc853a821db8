#include "script/Parser.h"

#include "Util/Json5.h"
#include "Util/Log.h"
#include "Util/Notation.h"

#include <QByteArrayView>
#include <QFile>
#include <QString>

#include <string>
#include <string_view>

namespace reprisa {
namespace {

// Read once into the buffer that the reader parses from: a long recording is
// tens of megabytes, and every copy of it shows in the time to the first event.
QByteArray read_bytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Error("Cannot open script '" + path.toStdString() + "': " + file.errorString().toStdString());
    }
    return file.readAll();
}

std::string_view view_of(const QByteArray& bytes) {
    return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::string_view without_bom(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    return text;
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
        if (label != content.end() && !label->is_null()) {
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
            const auto known = label_maps.find(tolabel);
            if (known != label_maps.end()) {
                current->next_object = known->second;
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
        const auto known = label_maps.find(label);
        if (known != label_maps.end()) {
            goto_node->next_object = known->second;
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
