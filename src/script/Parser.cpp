#include "script/Parser.h"

#include "Util/FileNames.h"
#include "Util/Json5.h"
#include "Util/Log.h"
#include "Util/MemoryWarmup.h"
#include "Util/Notation.h"
#include "Util/Utf8.h"
#include "script/Checks.h"
#include "script/ObjectType.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace reprisa {
namespace {

// Read once into the buffer that the reader parses from: a long recording is
// tens of megabytes, and every copy of it shows in the time to the first event.
// Opened by its exact bytes: a name may begin with ':' or not be UTF-8.
std::unique_ptr<FileBytes> read_bytes(const QString& path, const StopCheck& stop) {
    try {
        return std::make_unique<FileBytes>(path, "script", ReadLimits{stop});
    } catch (const Stopped&) {
        throw;
    } catch (const Error& error) {
        const std::string message = error.what();
        const char* verb = message.starts_with("Cannot read") ? "cannot read the file: " : "cannot open the file: ";
        throw ScriptError(message, verb + message.substr(message.rfind("': ") + 3));
    }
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

namespace {

std::string_view without_bom(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    return text;
}

// How the player reads a UTF-8 script: the file's pages go back as the reader
// passes them, so a long recording and its document are not held whole at
// once, and the document's memory is warmed beside the reader.
Json parse_handing_back(FileBytes& bytes, const StopCheck& stop) {
    const std::string_view text = bytes.view();
    const MemoryWarmup warmup(document_memory_estimate(text));
    return json5::parse(
        without_bom(text), [&](const char* before) { bytes.release_before(before); }, stop);
}

// Where each value of a file begins, read anew for a report about a document
// that was read without its places; nothing when the file cannot be read again.
// Only a regular file is: a pipe is spent, and a FIFO could wait for a writer.
std::optional<json5::Locations> locate_values(const QString& path, const StopCheck& stop) {
    std::error_code failure;
    if (!std::filesystem::is_regular_file(file_system_path(path), failure)) {
        return std::nullopt;
    }
    try {
        const FileBytes bytes(path, "script", ReadLimits{stop});
        const std::string_view text = bytes.view();
        json5::Locations locations;
        if (utf8::first_invalid(text) == std::string_view::npos) {
            json5::parse(without_bom(text), &locations, stop);
        } else {
            json5::parse(without_bom(gbk_to_utf8(std::string(text))), &locations, stop);
        }
        return locations;
    } catch (const Stopped&) {
        throw;
    } catch (const std::exception& error) {
        spdlog::debug("Cannot read '{}' again for the places of its values: {}", path.toStdString(), error.what());
        return std::nullopt;
    }
}

// How many objects are linked between two looks at the stop.
constexpr std::size_t kLinkStopStep = 4096;

std::string place(const std::string& list_where, std::size_t index) {
    return list_where + "[" + std::to_string(index) + "]";
}

// What a failing list costs when it is played, said of the list at `list_where`.
std::string consequence(const std::string& list_where) {
    const std::size_t dot = list_where.rfind('.');
    if (dot == std::string::npos) {
        return "the script plays nothing";
    }
    const std::string owner = list_where.substr(0, dot);
    const std::string key = list_where.substr(dot + 1);
    if (key == "events") {
        return "the sequence at " + owner + " plays nothing";
    }
    return "taking the '" + key + "' branch ends the walk at " + owner;
}

Diagnostic diagnostic_of(const ParseOptions& options, Severity severity) {
    Diagnostic diagnostic;
    diagnostic.severity = severity;
    diagnostic.path = options.path;
    diagnostic.log_level = severity == Severity::error ? spdlog::level::err : spdlog::level::warn;
    return diagnostic;
}

// Links the lists of one document, reporting as it goes. The places of labels
// and pending gotos are kept only for the diagnostics that name them.
class Linker {
public:
    Linker(LabelMap& label_maps, PendingMap& pending_dict, ScriptChain& chain, const ParseOptions& options)
        : label_maps_(label_maps), pending_dict_(pending_dict), chain_(chain), options_(options),
          checks_(options.diagnostics(), options.path, options.playable_key_name, options.locations) {}

    // Runs under the catch-all: a failure is reported and the list gives no node.
    JsonObject* link(Json& objects, JsonObject* target_object, const std::string& list_where) {
        try {
            return link_unguarded(objects, target_object, list_where);
        } catch (const Stopped&) {
            throw;
        } catch (...) {
            Diagnostic diagnostic = diagnostic_of(options_, Severity::error);
            diagnostic.operation = "link_objects";
            diagnostic.failure = std::current_exception();
            try {
                throw;
            } catch (const ScriptError& error) {
                diagnostic.where = error.where();
                diagnostic.message = error.summary() + "; " + consequence(list_where);
            } catch (const std::exception& error) {
                diagnostic.where = list_where;
                diagnostic.message = error.what();
            } catch (...) {
                diagnostic.where = list_where;
                diagnostic.message = "unknown failure";
            }
            options_.diagnostics().report(std::move(diagnostic));
            chain_.failed = true;
            return nullptr;
        }
    }

    // One warning per label that stands on several objects, once all are linked.
    void report_repeated_labels() {
        for (auto& [label, use] : label_uses_) {
            if (use.count < 2) {
                continue;
            }
            std::string list;
            for (const std::string& where : use.first_places) {
                list += (list.empty() ? "" : ", ") + where;
            }
            if (use.count > use.first_places.size()) {
                list += " and " + std::to_string(use.count - use.first_places.size()) + " more";
            }
            Diagnostic diagnostic = diagnostic_of(options_, Severity::warning);
            diagnostic.message = "label " + to_notation(label) + " stands on " + std::to_string(use.count) +
                                 " objects: " + list + "; a goto reaches only one of them";
            diagnostic.log_lines = std::move(use.log_lines);
            options_.diagnostics().report(std::move(diagnostic));
        }
        label_uses_.clear();
    }

    void resolve_pending() {
        for (auto& [goto_node, label] : pending_dict_) {
            if (JsonObject* known = find_label(label)) {
                goto_node->next_object = known;
                continue;
            }
            Diagnostic diagnostic = diagnostic_of(options_, Severity::error);
            diagnostic.where = pending_places_[goto_node];
            place_in_file(diagnostic, diagnostic.where);
            diagnostic.message = "goto to the label " + to_notation(label) + ", which no object bears";
            // The log line leads with the place, as the reader's own errors do.
            const std::string place = diagnostic.line == 0 ? std::string()
                                                           : diagnostic.path + ":" + std::to_string(diagnostic.line) +
                                                                 ":" + std::to_string(diagnostic.column) + ": ";
            diagnostic.log_lines = {place + "Could not find label " + plain_text(label)};
            options_.diagnostics().report(std::move(diagnostic));
            chain_.failed = true;
        }
    }

    // One error per plugin function name that no plugin registers, with the
    // place of the name: found while linking, reported once all is linked.
    void report_unknown_functions() {
        if (unknown_functions_.empty()) {
            return;
        }
        // Lists are linked from their end: reported in the document's order.
        std::vector<Diagnostic> reports;
        for (auto unknown = unknown_functions_.rbegin(); unknown != unknown_functions_.rend(); ++unknown) {
            Diagnostic& diagnostic = reports.emplace_back(diagnostic_of(options_, Severity::error));
            diagnostic.where = unknown->where;
            place_in_file(diagnostic, unknown->where + "." + unknown->member);
            diagnostic.message = "no plugin registers the function " + to_notation(Json(unknown->name));
            diagnostic.log_lines = {diagnostic.to_string()};
        }
        std::stable_sort(reports.begin(), reports.end(), [](const Diagnostic& a, const Diagnostic& b) {
            return std::pair(a.line, a.column) < std::pair(b.line, b.column);
        });
        for (Diagnostic& diagnostic : reports) {
            options_.diagnostics().report(std::move(diagnostic));
        }
        chain_.failed = true;
        unknown_functions_.clear();
    }

private:
    // Sets the line and column of the value at `where`. The player reads
    // without locations, so the file is read again, once, and only for an error.
    void place_in_file(Diagnostic& diagnostic, const std::string& where) {
        if (!locations_ && options_.locations == nullptr && !options_.file.isEmpty()) {
            locations_ = locate_values(options_.file, options_.stop);
        }
        const json5::Locations* locations = options_.locations != nullptr ? options_.locations
                                            : locations_ && *locations_   ? &**locations_
                                                                          : nullptr;
        if (locations == nullptr) {
            return;
        }
        if (const auto position = locations->find(where)) {
            diagnostic.line = position->line;
            diagnostic.column = position->column;
        }
    }

    struct UnknownFunction {
        std::string where;
        std::string member; // "judge", "call[1]"
        std::string name;
    };

    void note_unknown_functions(const Json& object, const std::string& where) {
        const auto type = object.find("type");
        const std::optional<ObjectType> object_type =
            type != object.end() ? object_type_of(*type) : std::optional<ObjectType>();
        const auto check = [&](const Json& name, std::string member) {
            if (name.is_string() && !options_.known_function(name.get_ref<const std::string&>())) {
                unknown_functions_.push_back({where, std::move(member), name.get<std::string>()});
            }
        };
        const auto check_list = [&](const char* key) {
            const auto names = object.find(key);
            if (names != object.end() && names->is_array()) {
                for (std::size_t i = 0; i < names->size(); ++i) {
                    check((*names)[i], std::string(key) + "[" + std::to_string(i) + "]");
                }
            }
        };
        check_list("call");
        if (object_type == ObjectType::sequence) {
            check_list("attach");
        }
        if (const auto judge = object.find("judge"); object_type == ObjectType::if_ && judge != object.end()) {
            check(*judge, "judge");
        }
    }

    JsonObject* link_unguarded(Json& objects, JsonObject* target_object, const std::string& list_where) {
        if (!objects.is_array()) {
            throw ScriptError("A list of script objects was expected, not " + to_notation(objects),
                              list_where + " must be a list of script objects, not " + to_notation(objects));
        }
        JsonObject* current = nullptr;
        const std::uint32_t list_id = chain_.add_list_place(list_where);
        std::size_t index = objects.size();
        for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
            --index;
            if (++linked_ % kLinkStopStep == 0) {
                throw_if_stopped(options_.stop, "the script");
            }
            if (!it->is_object()) {
                throw ScriptError("A script object must be a map, not " + to_notation(*it),
                                  "a script object must be a map, not " + to_notation(*it), place(list_where, index));
            }
            if (options_.checks) {
                check_object(*it, place(list_where, index), checks_);
            }
            if (options_.known_function) {
                note_unknown_functions(*it, place(list_where, index));
            }
            current = chain_.make_node(std::move(*it));
            current->list = list_id;
            current->index = static_cast<std::uint32_t>(index);
            Json& content = current->content;

            const auto label = content.find("label");
            if (label != content.end() && !label->is_null() && !holds_nan(*label)) {
                register_label(*label, current, place(list_where, index));
            }

            const auto type = content.find("type");
            const std::optional<ObjectType> object_type =
                type != content.end() ? object_type_of(*type) : std::optional<ObjectType>();
            if (!object_type) {
                throw ScriptError("Unexpected event type at " + to_notation(content),
                                  type == content.end()
                                      ? std::string("the object has no 'type'")
                                      : "unknown type " + to_notation(*type) + " (expected " + object_type_list() + ")",
                                  place(list_where, index));
            }
            const auto required_key = [&](const char* key, const std::string& summary) -> Json& {
                const auto found = content.find(key);
                if (found == content.end()) {
                    throw ScriptError("A '" + plain_text(content["type"]) + "' object needs the key '" + key +
                                          "': " + to_notation(content),
                                      summary, place(list_where, index));
                }
                return *found;
            };
            switch (*object_type) {
            case ObjectType::event:
            case ObjectType::subroutine:
            case ObjectType::custom:
                current->next_object = target_object;
                break;
            case ObjectType::sequence: {
                current->next_object = target_object;
                Json& events = required_key("events", "a sequence needs 'events'");
                current->events = link(events, nullptr, place(list_where, index) + ".events");
                events = nullptr;
                break;
            }
            case ObjectType::if_: {
                // The branches are linked in place, "do" first, so its labels are
                // registered even when "else" is missing. Their objects move into
                // the branch nodes, like a sequence's "events": a copy at every
                // level would hold a branch n levels deep n times.
                Json& do_list = required_key("do", "an if needs 'do' (it may be [])");
                current->next_object = link(do_list, target_object, place(list_where, index) + ".do");
                do_list = nullptr;
                Json& else_list = required_key("else", "an if needs 'else' (it may be [])");
                current->next_object_if_false = link(else_list, target_object, place(list_where, index) + ".else");
                else_list = nullptr;
                break;
            }
            case ObjectType::goto_: {
                const Json& tolabel = required_key("tolabel", "a goto needs 'tolabel'");
                if (JsonObject* known = find_label(tolabel)) {
                    current->next_object = known;
                } else {
                    pending_dict_.emplace_back(current, tolabel);
                    pending_places_[current] = place(list_where, index);
                }
                break;
            }
            }
            target_object = current;
        }
        return current;
    }

    // A label holding NaN is never registered, and a goto to one finds nothing.
    JsonObject* find_label(const Json& label) const {
        if (holds_nan(label)) {
            return nullptr;
        }
        const auto known = label_maps_.find(label);
        return known != label_maps_.end() ? known->second : nullptr;
    }

    // Linear in the objects: a label on thousands of objects is counted, and
    // only its first places are kept for the one diagnostic that names it.
    void register_label(const Json& label, JsonObject* node, std::string where) {
        LabelUse& use = label_uses_[label];
        ++use.count;
        // Objects register from the last up, so the latest are the first in the file.
        use.first_places.insert(use.first_places.begin(), std::move(where));
        if (use.first_places.size() > kShownPlaces) {
            use.first_places.pop_back();
        }
        const auto known = label_maps_.find(label);
        if (known == label_maps_.end()) {
            label_maps_.emplace(label, node);
            return;
        }
        known->second = node;
        use.log_lines.push_back("Overwrite label " + plain_text(label) + " to object " + to_notation(node->content));
    }

    LabelMap& label_maps_;
    PendingMap& pending_dict_;
    ScriptChain& chain_;
    const ParseOptions& options_;
    CheckReport checks_;
    struct LabelUse {
        std::size_t count = 0;
        std::vector<std::string> first_places; // at most kShownPlaces
        std::vector<std::string> log_lines;    // one per registration after the first
    };
    static constexpr std::size_t kShownPlaces = 5;
    std::map<Json, LabelUse> label_uses_;
    std::vector<UnknownFunction> unknown_functions_;
    // The file's locations when read again for an error; empty inside when that failed.
    std::optional<std::optional<json5::Locations>> locations_;
    std::map<const JsonObject*, std::string> pending_places_;
    std::size_t linked_ = 0;
};

// The one diagnostic of a file that cannot be read: `failure` is the reading
// failure to show, `as_gbk` tells that the text shown was decoded as GBK.
void report_unreadable(std::exception_ptr failure, bool as_gbk, const ParseOptions& options) {
    Diagnostic diagnostic = diagnostic_of(options, Severity::error);
    std::string log_message;
    // The second log line says in a few words why, for a reader of the log.
    std::string cause = "see the line above";
    try {
        std::rethrow_exception(failure);
    } catch (const json5::SyntaxError& error) {
        cause = "check its syntax";
        log_message = error.what();
        // The message starts with the position, which the diagnostic holds apart.
        const std::string position = "Syntax error at line " + std::to_string(error.line()) + ", column " +
                                     std::to_string(error.column()) + ": ";
        std::string detail = log_message.rfind(position, 0) == 0 ? log_message.substr(position.size()) : log_message;
        diagnostic.line = error.line();
        diagnostic.column = error.column();
        diagnostic.message = "syntax error: " + detail + (as_gbk ? " (read as GBK)" : "");
        // One line that editors and terminals take for a place in the file.
        log_message = diagnostic.to_string();
    } catch (const ScriptError& error) {
        log_message = error.what();
        diagnostic.message = error.summary();
    } catch (const std::exception& error) {
        log_message = error.what();
        diagnostic.message = log_message;
    }
    std::error_code ignored;
    if (!options.path.empty() &&
        !std::filesystem::exists(file_system_path(QString::fromStdString(options.path)), ignored)) {
        cause = "file not found";
    }
    diagnostic.log_lines = {log_message, "The script could not be read: " + cause};
    options.diagnostics().report(std::move(diagnostic));
}

ChainPtr unreadable_chain() {
    auto unreadable = std::make_shared<ScriptChain>();
    unreadable->failed = true;
    return unreadable;
}

ParseOptions for_file(ParseOptions options, const QString& path) {
    if (options.path.empty()) {
        options.path = path.toStdString();
    }
    options.file = path;
    return options;
}

} // namespace

JsonObject* ScriptChain::make_node(Json content) {
    JsonObject& node = nodes_.emplace_back();
    node.content = std::move(content);
    node.chain = this;
    return &node;
}

std::uint32_t ScriptChain::add_list_place(std::string list_where) {
    // Past 2^32 - 1 lists a node simply has no place to tell.
    if (list_places_.size() >= JsonObject::kNoList) {
        return JsonObject::kNoList;
    }
    list_places_.push_back(std::move(list_where));
    return static_cast<std::uint32_t>(list_places_.size() - 1);
}

std::string ScriptChain::place_of(const JsonObject& node) const {
    if (node.list >= list_places_.size()) {
        return {};
    }
    return place(list_places_[node.list], node.index);
}

std::string describe_place(const JsonObject& node) {
    if (node.chain == nullptr) {
        return {};
    }
    const std::string where = node.chain->place_of(node);
    if (where.empty()) {
        return {};
    }
    std::string described = where + ": ";
    if (node.chain->file.isEmpty()) {
        return described;
    }
    const std::string file = node.chain->file.toStdString();
    if (const std::optional<json5::Locations> locations = locate_values(node.chain->file, {})) {
        if (const auto position = locations->find(where)) {
            return file + ":" + std::to_string(position->line) + ":" + std::to_string(position->column) + ": " +
                   described;
        }
    }
    return file + ": " + described;
}

DiagnosticSink& ParseOptions::diagnostics() const {
    return sink != nullptr ? *sink : log_diagnostics();
}

// The file read ahead, and what it was when it was read.
struct ScriptPrefetch::Ahead {
    QString path;
    std::thread thread;
    StopCheck stop;
    std::optional<Json> document; // written by `thread` only, until it is joined
    std::uintmax_t size = 0;
    std::filesystem::file_time_type time;
    bool taken = false; // guarded by prefetch_mutex
};

namespace {

std::mutex prefetch_mutex;
ScriptPrefetch::Ahead* prefetched = nullptr; // guarded by prefetch_mutex

// The file's size and last write time; false when either cannot be read.
bool read_file_state(const std::filesystem::path& name, std::uintmax_t& size, std::filesystem::file_time_type& time) {
    std::error_code failure;
    size = std::filesystem::file_size(name, failure);
    if (failure) {
        return false;
    }
    time = std::filesystem::last_write_time(name, failure);
    return !failure;
}

} // namespace

ScriptPrefetch::ScriptPrefetch(const QString& path, StopCheck stop) : ahead_(std::make_unique<Ahead>()) {
    Ahead& ahead = *ahead_;
    ahead.path = path;
    ahead.stop = std::move(stop);
    ahead.thread = std::thread([&ahead] {
        // A failure here is met again, and reported, when the file is read at
        // its turn; the document is simply not there to take.
        try {
            const std::filesystem::path name = file_system_path(ahead.path);
            if (!read_file_state(name, ahead.size, ahead.time)) {
                return;
            }
            FileBytes bytes(ahead.path, "script", ReadLimits{ahead.stop});
            if (utf8::first_invalid(bytes.view()) != std::string_view::npos) {
                return;
            }
            ahead.document = parse_handing_back(bytes, ahead.stop);
        } catch (const std::exception&) {
            ahead.document.reset();
        }
    });
    std::lock_guard lock(prefetch_mutex);
    prefetched = &ahead;
}

ScriptPrefetch::~ScriptPrefetch() {
    {
        std::lock_guard lock(prefetch_mutex);
        if (prefetched == ahead_.get()) {
            prefetched = nullptr;
        }
    }
    if (ahead_->thread.joinable()) {
        ahead_->thread.join();
    }
}

std::optional<Json> ScriptPrefetch::take(const QString& path) {
    std::lock_guard lock(prefetch_mutex);
    if (prefetched == nullptr || prefetched->taken || prefetched->path != path) {
        return std::nullopt;
    }
    Ahead& ahead = *prefetched;
    ahead.taken = true;
    ahead.thread.join();
    std::uintmax_t size = 0;
    std::filesystem::file_time_type time;
    if (!ahead.document || !read_file_state(file_system_path(path), size, time) || size != ahead.size ||
        time != ahead.time) {
        return std::nullopt;
    }
    return std::exchange(ahead.document, std::nullopt);
}

std::optional<Json> Parser::read_document(const QString& path, const char* parser_name, const ParseOptions& options) {
    spdlog::info("{}", parser_name);
    std::optional<Json> document = options.locations == nullptr ? ScriptPrefetch::take(path) : std::optional<Json>();
    if (!document) {
        document = read_and_parse(path, options);
        if (!document) {
            return std::nullopt;
        }
    }
    spdlog::debug("Script content");
    // Written straight to the log in pieces: the notation of a long recording
    // is as long as the file.
    try {
        log_in_pieces(spdlog::level::debug, [&](std::string& out, const std::function<void()>& spill) {
            std::size_t elements = 0;
            write_notation(*document, out, [&] {
                spill();
                if (++elements % kLinkStopStep == 0) {
                    throw_if_stopped(options.stop, "the script");
                }
            });
        });
    } catch (const Stopped&) {
        free_in_background(std::move(*document));
        throw;
    }
    return document;
}

std::optional<Json> Parser::read_and_parse(const QString& path, const ParseOptions& options) {
    std::optional<Json> document;
    std::unique_ptr<FileBytes> bytes;
    try {
        bytes = read_bytes(path, options.stop);
    } catch (const Stopped&) {
        throw;
    } catch (...) {
        report_unreadable(std::current_exception(), false, for_file(options, path));
        return std::nullopt;
    }
    // Older files were saved in GBK, but only bytes that are not UTF-8 are read
    // that way: read as GBK, a UTF-8 text with a syntax error could become
    // another structure (a character swallowing a bracket).
    const std::string_view text = bytes->view();
    const bool is_utf8 = utf8::first_invalid(text) == std::string_view::npos;
    try {
        // The checker, which asks where values stand, reads the text whole.
        if (!is_utf8) {
            document = json5::parse(without_bom(gbk_to_utf8(std::string(text))), options.locations, options.stop);
        } else if (options.locations != nullptr) {
            document = json5::parse(without_bom(text), options.locations, options.stop);
        } else {
            document = parse_handing_back(*bytes, options.stop);
        }
    } catch (const Stopped&) {
        throw;
    } catch (...) {
        if (options.locations != nullptr) {
            *options.locations = json5::Locations();
        }
        report_unreadable(std::current_exception(), !is_utf8, for_file(options, path));
        return std::nullopt;
    }
    return document;
}

ChainPtr ScriptParser::parse(const QString& path, const ParseOptions& options) {
    std::optional<Json> document = read_document(path, "Use Script Parser", options);
    if (!document) {
        return unreadable_chain();
    }
    ChainPtr chain = parse_document(std::move(*document), for_file(options, path));
    chain->file = path;
    return chain;
}

ChainPtr ScriptParser::parse_document(Json document, const ParseOptions& options) {
    if (!document.is_object() || !document.contains("scripts")) {
        throw ScriptError("The script is not a map with the key 'scripts'",
                          "the document is not a map with the key 'scripts'");
    }
    auto chain = std::make_shared<ScriptChain>();
    LabelMap label_maps;
    PendingMap pending_dict;
    Linker linker(label_maps, pending_dict, *chain, options);
    try {
        chain->head = linker.link(document["scripts"], nullptr, "scripts");
    } catch (const Stopped&) {
        label_maps.clear();
        free_in_background(std::move(chain));
        free_in_background(std::move(document));
        throw;
    }
    linker.report_repeated_labels();
    linker.resolve_pending();
    linker.report_unknown_functions();
    return chain;
}

JsonObject* ScriptParser::link_objects(Json& objects, JsonObject* target_object, LabelMap& label_maps,
                                       PendingMap& pending_dict, ScriptChain& chain) {
    const ParseOptions options;
    Linker linker(label_maps, pending_dict, chain, options);
    JsonObject* const head = linker.link(objects, target_object, "scripts");
    linker.report_repeated_labels();
    return head;
}

ChainPtr LegacyParser::parse(const QString& path, const ParseOptions& options) {
    std::optional<Json> document = read_document(path, "Use Legacy Parser", options);
    if (!document) {
        return unreadable_chain();
    }
    ChainPtr chain = parse_document(std::move(*document), for_file(options, path));
    chain->file = path;
    return chain;
}

ChainPtr LegacyParser::parse_document(Json document, const ParseOptions& options) {
    if (!document.is_array()) {
        throw ScriptError("The script is neither a map with the key 'scripts' nor a list of legacy entries",
                          document.is_object()
                              ? std::string("the document is a map without the key 'scripts'")
                              : "the document must be a map with the key 'scripts' or a legacy list, not " +
                                    to_notation(document));
    }
    auto chain = std::make_shared<ScriptChain>();
    CheckReport checks(options.diagnostics(), options.path, options.playable_key_name, options.locations);
    const std::uint32_t list_id = chain->add_list_place("");
    JsonObject* next = nullptr;
    std::size_t index = document.size();
    for (auto it = document.rbegin(); it != document.rend(); ++it) {
        --index;
        if ((document.size() - index) % kLinkStopStep == 0 && options.stop && options.stop()) {
            free_in_background(std::move(chain));
            free_in_background(std::move(document));
            throw Stopped("Stopped while reading the script");
        }
        Json& entry = *it;
        if (!entry.is_array() || entry.size() < 4 || !entry[1].is_string() || !entry[2].is_string()) {
            throw ScriptError("A legacy entry must be a list of delay, event type, action type and action, not " +
                                  to_notation(entry),
                              "a legacy entry must be a list of delay, event type (a text), action type (a text) "
                              "and action, not " +
                                  to_notation(entry) + "; the file does not play",
                              place("", index));
        }
        Json content = Json::object();
        content["delay"] = std::move(entry[0]);
        content["event_type"] = QString::fromStdString(entry[1].get<std::string>()).toUpper().toStdString();
        content["action_type"] = QString::fromStdString(entry[2].get<std::string>()).toLower().toStdString();
        content["action"] = std::move(entry[3]);
        content["type"] = object_type_name(ObjectType::event);
        if (options.checks) {
            check_event(content, place("", index), checks);
        }
        JsonObject* node = chain->make_node(std::move(content));
        node->list = list_id;
        node->index = static_cast<std::uint32_t>(index);
        node->next_object = next;
        next = node;
    }
    chain->head = next;
    return chain;
}

namespace {

// Passes every diagnostic on and keeps the first error's log text: a file that
// cannot be read at all (a syntax error, a missing file) is reported without
// a throw, yet its caller still shows why.
class FirstErrorSink : public DiagnosticSink {
public:
    explicit FirstErrorSink(DiagnosticSink& next) : next_(next) {}
    void report(Diagnostic diagnostic) override {
        if (first_error.empty() && diagnostic.severity == Severity::error) {
            first_error = diagnostic.log_lines.empty() ? diagnostic.to_string() : diagnostic.log_lines.front();
        }
        next_.report(std::move(diagnostic));
    }
    std::string first_error;

private:
    DiagnosticSink& next_;
};

ChainPtr parse_either_grammar(const QString& path, const ParseOptions& options, std::string* failure) {
    try {
        return ScriptParser::parse(path, options);
    } catch (const Stopped&) {
        throw;
    } catch (const std::exception&) {
        Diagnostic note = diagnostic_of(options, Severity::note);
        note.message = "not a map with the key 'scripts'; read as a legacy list";
        note.log_lines = {"Failed to parse script, maybe it is using legacy grammar"};
        options.diagnostics().report(std::move(note));
    }
    try {
        return LegacyParser::parse(path, options);
    } catch (const Stopped&) {
        throw;
    } catch (const std::exception& error) {
        Diagnostic diagnostic = diagnostic_of(options, Severity::error);
        diagnostic.log_lines = {error.what()};
        if (const auto* script_error = dynamic_cast<const ScriptError*>(&error)) {
            diagnostic.where = script_error->where();
            diagnostic.message = script_error->summary();
        } else {
            diagnostic.message = error.what();
        }
        options.diagnostics().report(std::move(diagnostic));
        if (failure != nullptr) {
            *failure = error.what();
        }
        return unreadable_chain();
    }
}

} // namespace

ChainPtr parse_script_file(const QString& path, const ParseOptions& given, std::string* failure) {
    FirstErrorSink errors(given.diagnostics());
    ParseOptions options = for_file(given, path);
    options.sink = &errors;
    ChainPtr chain = parse_either_grammar(path, options, failure);
    if (failure != nullptr && failure->empty() && chain->failed) {
        *failure = errors.first_error;
    }
    return chain;
}

} // namespace reprisa
