#pragma once

#include "Util/Json.h"
#include "Util/Json5.h"
#include "Util/StopCheck.h"
#include "script/Diagnostics.h"
#include "script/GbkText.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reprisa {

class ScriptChain;

// One node of a parsed script. Owned by its ScriptChain; links are plain
// pointers, since gotos make cycles.
struct JsonObject {
    Json content;
    JsonObject* next_object = nullptr;
    JsonObject* next_object_if_false = nullptr;
    // A sequence's linked "events": its nested head, or none. The list under
    // "events" in the content is replaced by null once it is linked.
    JsonObject* events = nullptr;
    ScriptChain* chain = nullptr;
    // Where the node stands, for errors found while it plays: its list (one of
    // the chain's list places) and its index there. Two integers, not a text:
    // a recording holds many nodes, and only a failure asks.
    static constexpr std::uint32_t kNoList = UINT32_MAX;
    std::uint32_t list = kNoList;
    std::uint32_t index = 0;
};

// Every node of one parsed file; lives for one play. Plugin bindings hold a
// weak reference to it, so a node kept past its play can be refused safely.
class ScriptChain : public std::enable_shared_from_this<ScriptChain> {
public:
    JsonObject* head = nullptr;
    // Something in the file could not be read or linked (each failure was
    // logged); the player reports the run as failed.
    bool failed = false;

    // The file the chain was read from; empty for a document given whole.
    QString file;

    JsonObject* make_node(Json content);
    std::size_t size() const { return nodes_.size(); }
    // Names a list of objects ("scripts", "scripts[2].events") for its nodes' `list`.
    std::uint32_t add_list_place(std::string list_where);
    // The node's place in the document ("scripts[2].events[0]"), or empty.
    std::string place_of(const JsonObject& node) const;

private:
    std::deque<JsonObject> nodes_; // a deque keeps node addresses stable
    std::vector<std::string> list_places_;
};

// "FILE:LINE:COLUMN: PLACE: " for a node that failed while it played, as far
// as it is known (the file is read again for the line and column); empty when
// nothing is.
std::string describe_place(const JsonObject& node);

// What a parser gives: the chain, whose head may be none (plays as an empty script).
using ChainPtr = std::shared_ptr<ScriptChain>;

using LabelMap = std::map<Json, JsonObject*>;                 // label -> node
using PendingMap = std::vector<std::pair<JsonObject*, Json>>; // goto -> label, in insertion order

// A label holding NaN (at any depth) equals no label, not even itself, and
// cannot be ordered: it is never registered, and a goto to it finds nothing.
bool holds_nan(const Json& value);

// Where a parse reports its diagnostics and whether it also makes the checks
// that only playing would otherwise find out.
struct ParseOptions {
    DiagnosticSink* sink = nullptr; // none: the log, as the player reports
    bool checks = false;
    std::string path; // named in diagnostics; parse() fills it from its path
    // With the checks: whether playback presses a key for a name.
    std::function<bool(std::string_view)> playable_key_name;
    // When given: whether a plugin registers a function of this name. A name
    // under "call", a sequence's "attach" or an if's "judge" that none
    // registers is an error with its place, and the chain counts as failed.
    std::function<bool(std::string_view)> known_function;
    // The file the document came from (set by parse()), read again for the
    // places of unknown functions when `locations` is not given.
    QString file;
    // When given: where each value of the document last read begins, for
    // diagnostics that point at an object's line and column.
    json5::Locations* locations = nullptr;
    // Asked while the file is read, parsed and linked: true ends the parse
    // with Stopped, which passes to the caller (a stop is no fault of the file).
    StopCheck stop;

    DiagnosticSink& diagnostics() const;
};

// Reads and parses one script file on a thread of its own while the program
// starts up; the first reading of that path takes the document instead of
// reading the file again, provided the file still has the same size and time.
// It logs nothing: the reading that takes the document logs as it always does,
// and anything unusual (a file that cannot be read, a syntax error, bytes that
// are not UTF-8) is left to that reading, which reports it. One per process at
// a time; created and destroyed on one thread, taken on any.
class ScriptPrefetch {
public:
    // `stop` is asked on the reading thread; a stop ends the reading early.
    explicit ScriptPrefetch(const QString& path, StopCheck stop = {});
    ~ScriptPrefetch();

    ScriptPrefetch(const ScriptPrefetch&) = delete;
    ScriptPrefetch& operator=(const ScriptPrefetch&) = delete;

    // The document read ahead for `path`, once; nothing for any other path.
    static std::optional<Json> take(const QString& path);

    struct Ahead; // the reading's state, private to the parser's file

private:
    std::unique_ptr<Ahead> ahead_;
};

class Parser {
public:
    virtual ~Parser() = default;

    // Reads a script file as UTF-8, then as GBK; logs and gives nothing when
    // neither works. Logs the parser's name first.
    static std::optional<Json> read_document(const QString& path, const char* parser_name,
                                             const ParseOptions& options = {});

private:
    static std::optional<Json> read_and_parse(const QString& path, const ParseOptions& options);
};

class ScriptParser : public Parser {
public:
    // The chain of the current grammar; throws when the document is of another shape.
    static ChainPtr parse(const QString& path, const ParseOptions& options = {});
    static ChainPtr parse_document(Json document, const ParseOptions& options = {});

    // Links one list of script objects; runs under the catch-all and gives no
    // node when it fails.
    static JsonObject* link_objects(Json& objects, JsonObject* target_object, LabelMap& label_maps,
                                    PendingMap& pending_dict, ScriptChain& chain);
};

class LegacyParser : public Parser {
public:
    static ChainPtr parse(const QString& path, const ParseOptions& options = {});
    static ChainPtr parse_document(Json document, const ParseOptions& options = {});
};

// Parses a script file as the runners do: current grammar, then legacy; reports
// every problem and gives the chain (whose head may be none). When neither
// grammar reads it, *failure (when given) receives the legacy parser's message.
// Throws Stopped when options.stop says so.
ChainPtr parse_script_file(const QString& path, const ParseOptions& options = {}, std::string* failure = nullptr);

} // namespace reprisa
