#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include "Util/Json5.h"
#include "Util/Log.h"
#include "script/Parser.h"
#include "runner/WindowRunner.h"

#include <QTemporaryDir>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace reprisa {
namespace {

QString fixture(const char* name) {
    return QStringLiteral(REPRISA_TEST_DATA "/parser/") + name;
}

Json read_fixture(const char* name) {
    return json5::parse(test::read_file(fixture(name)));
}

// Every node reachable from the head through any link, by its "name" key.
std::map<std::string, JsonObject*> nodes_by_name(const ChainPtr& chain) {
    std::map<std::string, JsonObject*> nodes;
    std::set<JsonObject*> seen;
    std::vector<JsonObject*> todo{chain->head};
    while (!todo.empty()) {
        JsonObject* node = todo.back();
        todo.pop_back();
        if (node == nullptr || !seen.insert(node).second) {
            continue;
        }
        if (node->content.contains("name")) {
            nodes[node->content["name"].get<std::string>()] = node;
        }
        todo.insert(todo.end(), {node->next_object, node->next_object_if_false, node->events});
    }
    return nodes;
}

std::set<std::string> names(const std::map<std::string, JsonObject*>& nodes) {
    std::set<std::string> result;
    for (const auto& [name, node] : nodes) {
        result.insert(name);
    }
    return result;
}

using Names = std::set<std::string>;

class ParserTest : public ::testing::Test {
protected:
    void SetUp() override { log = test::capture_log(); }

    std::vector<std::string> lines_at(const std::string& level) {
        std::vector<std::string> found;
        for (const auto& line : log->lines()) {
            if (line.rfind(level + " ", 0) == 0) {
                found.push_back(line);
            }
        }
        return found;
    }
    // WARNING and ERROR records: what a clean file must not produce.
    std::size_t problems() { return lines_at("WARNING").size() + lines_at("ERROR").size(); }

    std::shared_ptr<test::CapturingSink> log;
};

TEST_F(ParserTest, EventsLinkInListOrderAndKeepTheirNumberKinds) {
    const ChainPtr chain = ScriptParser::parse(fixture("three_events.json5"));

    JsonObject* a = chain->head;
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->next_object, nullptr);
    JsonObject* b = a->next_object;
    ASSERT_NE(b->next_object, nullptr);
    JsonObject* c = b->next_object;
    EXPECT_EQ(c->next_object, nullptr);
    EXPECT_EQ(chain->size(), 3u);
    for (JsonObject* node : {a, b, c}) {
        EXPECT_EQ(node->next_object_if_false, nullptr);
    }

    EXPECT_EQ(a->content, Json::parse(R"({"delay": 100, "event_type": "EM", "action_type": "mouse move",
                                          "action": ["0.5%", "0.25%"], "type": "event", "name": "A"})"));
    EXPECT_TRUE(a->content["delay"].is_number_integer()); // written as 0x64
    EXPECT_EQ(b->content["action"], Json::parse(R"([65, "a", 0])"));
    EXPECT_TRUE(c->content["delay"].is_number_float());
    EXPECT_EQ(c->content["name"], "C");

    const auto lines = log->lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "INFO Use Script Parser");
    EXPECT_EQ(lines[1], "DEBUG Script content");
    EXPECT_EQ(lines[2].rfind("DEBUG {'scripts': [{'delay': 100, 'event_type': 'EM'", 0), 0u) << lines[2];
    EXPECT_EQ(problems(), 0u);
}

TEST_F(ParserTest, GotosReachTheirLabelsAndOnlyTheBackwardOneWaits) {
    const ChainPtr chain = ScriptParser::parse(fixture("gotos.json5"));
    auto n = nodes_by_name(chain);
    ASSERT_EQ(names(n), (Names{"top", "forward", "bottom", "backward"}));
    EXPECT_EQ(chain->head, n["top"]);
    EXPECT_EQ(n["top"]->next_object, n["forward"]);
    EXPECT_EQ(n["forward"]->next_object, n["bottom"]);
    EXPECT_EQ(n["bottom"]->next_object, n["backward"]);
    EXPECT_EQ(n["backward"]->next_object, n["top"]);
    EXPECT_EQ(problems(), 0u);

    // Objects are linked from the last up, so a label further down is already known.
    Json document = read_fixture("gotos.json5");
    ScriptChain own;
    LabelMap labels;
    PendingMap pending;
    ScriptParser::link_objects(document["scripts"], nullptr, labels, pending, own);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].first->content["name"], "backward");
    EXPECT_EQ(pending[0].second, "top");
    EXPECT_EQ(labels.size(), 2u);
}

// NaN cannot be ordered: one NaN label in the ordered label table used to send
// gotos to the wrong object and hide missing labels.
TEST_F(ParserTest, NaNLabelsNeitherCatchGotosNorHideMissingLabels) {
    const ChainPtr chain = ScriptParser::parse_document(json5::parse(R"({scripts: [
        {type: 'custom', label: NaN, name: 'nan'},
        {type: 'custom', label: [1, NaN], name: 'nan list'},
        {type: 'custom', label: 2, name: 'two'},
        {type: 'goto', tolabel: 2, name: 'to two'},
    ]})"));
    auto n = nodes_by_name(chain);
    EXPECT_EQ(n["to two"]->next_object, n["two"]);
    EXPECT_EQ(problems(), 0u);
    EXPECT_FALSE(chain->failed);

    for (const char* tolabel : {"3", "NaN"}) {
        SCOPED_TRACE(tolabel);
        log->clear();
        const ChainPtr missing = ScriptParser::parse_document(json5::parse(
            std::string("{scripts: [{type: 'custom', label: NaN}, {type: 'goto', tolabel: ") + tolabel + "}]}"));
        EXPECT_EQ(missing->head->next_object->next_object, nullptr);
        EXPECT_EQ(lines_at("ERROR"), (std::vector<std::string>{std::string("ERROR Could not find label ") + tolabel}));
        EXPECT_TRUE(missing->failed);
    }
}

TEST_F(ParserTest, DuplicateLabelWarnsOnceAndGotosResolveByLinkingOrder) {
    const ChainPtr chain = ScriptParser::parse(fixture("duplicate_labels.json5"));
    auto nodes = nodes_by_name(chain);
    ASSERT_EQ(names(nodes), (Names{"S", "lost", "upper", "between", "lower", "below"}));

    EXPECT_EQ(lines_at("WARNING"),
              std::vector<std::string>{"WARNING Overwrite label a to object {'type': 'custom', 'label': 'a', "
                                       "'name': 'upper'}"});
    // Resolved at once, while only the lower one was registered.
    EXPECT_EQ(nodes["between"]->next_object, nodes["lower"]);
    // Pending: gets the one registered last, the upper one.
    EXPECT_EQ(nodes["below"]->next_object, nodes["upper"]);

    // Read from a file, the line leads with the goto's place.
    EXPECT_EQ(lines_at("ERROR"), std::vector<std::string>{"ERROR " + fixture("duplicate_labels.json5").toStdString() +
                                                          ":3:45: Could not find label nowhere"});
    EXPECT_EQ(nodes["lost"]->next_object, nullptr);
}

// One label on 30,000 objects: linking stays linear (it took minutes and
// gigabytes when each repeat listed every place so far) and the file gets one
// diagnostic with the count and the first places.
TEST_F(ParserTest, ALabelOnManyObjectsGivesOneDiagnosticWithItsCount) {
    std::string objects;
    for (int i = 0; i < 30000; ++i) {
        objects += "{type: 'custom', label: 'L'},";
    }
    DiagnosticList diagnostics;
    ParseOptions options;
    options.sink = &diagnostics;
    const ChainPtr chain =
        ScriptParser::parse_document(json5::parse("{scripts: [" + objects + "{type: 'goto', tolabel: 'L'}]}"), options);
    ASSERT_EQ(diagnostics.items.size(), 1u);
    EXPECT_EQ(diagnostics.items[0].message,
              "label 'L' stands on 30000 objects: scripts[0], scripts[1], scripts[2], scripts[3], scripts[4] and "
              "29995 more; a goto reaches only one of them");
    EXPECT_EQ(diagnostics.items[0].log_lines.size(), 29999u) << "one 'Overwrite label' line per repeat, as before";
    EXPECT_EQ(chain->head->content["label"], "L");
}

TEST_F(ParserTest, BothBranchesLeadToTheObjectAfterTheIf) {
    const ChainPtr chain = ScriptParser::parse(fixture("branches.json5"));
    auto n = nodes_by_name(chain);
    ASSERT_EQ(names(n), (Names{"if1", "F", "if2", "D1", "D2", "L1", "E"}));

    EXPECT_EQ(chain->head, n["if1"]);
    EXPECT_EQ(n["if1"]->next_object, nullptr) << "an empty 'do' ends the walk at the if";
    EXPECT_EQ(n["if1"]->next_object_if_false, n["F"]);
    EXPECT_EQ(n["F"]->next_object, n["if2"]);

    EXPECT_EQ(n["if2"]->next_object, n["D1"]);
    EXPECT_EQ(n["D1"]->next_object, n["D2"]);
    EXPECT_EQ(n["D2"]->next_object, n["E"]);
    EXPECT_EQ(n["if2"]->next_object_if_false, n["L1"]);
    EXPECT_EQ(n["L1"]->next_object, n["E"]);
    EXPECT_EQ(n["E"]->next_object, nullptr);
    EXPECT_EQ(problems(), 0u);

    // Like a sequence's "events", the branches' objects live in their nodes only.
    EXPECT_TRUE(n["if2"]->content["do"].is_null());
    EXPECT_TRUE(n["if2"]->content["else"].is_null());
    EXPECT_EQ(n["D1"]->content["name"], "D1");
}

// Nested ifs hold each object once, at any depth: the nodes' contents together
// stay near the document's own size.
TEST_F(ParserTest, NestedBranchesAreHeldOnce) {
    std::string text = "{type: 'event', delay: 0, event_type: 'EK', action_type: 'key down', action: [0, 'a', 0]}";
    for (int depth = 0; depth < 200; ++depth) {
        text = "{type: 'if', judge: 'j', do: [" + text + ", {type: 'custom', label: " + std::to_string(depth) +
               "}], else: [{type: 'custom'}]}";
    }
    const Json document = json5::parse("{scripts: [" + text + "]}");
    const std::size_t document_size = document.dump().size();
    const ChainPtr chain = ScriptParser::parse_document(document);
    std::size_t held = 0;
    std::set<JsonObject*> seen;
    std::vector<JsonObject*> todo{chain->head};
    while (!todo.empty()) {
        JsonObject* node = todo.back();
        todo.pop_back();
        if (node != nullptr && seen.insert(node).second) {
            held += node->content.dump().size();
            todo.insert(todo.end(), {node->next_object, node->next_object_if_false, node->events});
        }
    }
    EXPECT_EQ(seen.size(), 3u * 200 + 1);
    EXPECT_LT(held, 2 * document_size) << "held " << held << " bytes of content for a " << document_size
                                       << "-byte document";
    EXPECT_EQ(problems(), 0u);
}

// "do" is linked before "else" is looked for: its labels are registered even
// when the if then fails for want of an "else".
TEST_F(ParserTest, IfWithoutElseStillRegistersTheLabelsOfDo) {
    const ChainPtr chain = ScriptParser::parse_document(json5::parse(R"({scripts: [
        {type: 'sequence', attach: [], events: [
            {type: 'if', judge: 'j', do: [{type: 'custom', label: 'inside', name: 'X'}]},
        ]},
        {type: 'goto', tolabel: 'inside', name: 'jump'},
    ]})"));
    auto n = nodes_by_name(chain);
    ASSERT_TRUE(n.count("jump"));
    ASSERT_TRUE(n.count("X")) << "the goto reaches the object in 'do'";
    EXPECT_EQ(n["jump"]->next_object, n["X"]);
    EXPECT_FALSE(log->contains("Could not find label"));
    EXPECT_EQ(lines_at("ERROR").size(), 1u) << "only the missing 'else'";
}

TEST_F(ParserTest, GotoIntoASequenceRunsToTheEndOfItsList) {
    const ChainPtr chain = ScriptParser::parse(fixture("into_sequence.json5"));
    auto n = nodes_by_name(chain);
    // Nothing leads past the goto: the nested list ends the walk.
    ASSERT_EQ(names(n), (Names{"S", "I1", "I2", "I3", "jump"}));

    EXPECT_EQ(chain->head, n["S"]);
    EXPECT_EQ(n["S"]->events, n["I1"]);
    EXPECT_EQ(n["I1"]->next_object, n["I2"]);
    EXPECT_EQ(n["I2"]->next_object, n["I3"]);
    EXPECT_EQ(n["I3"]->next_object, nullptr);
    EXPECT_EQ(n["S"]->next_object, n["jump"]);
    EXPECT_EQ(n["jump"]->next_object, n["I2"]);
    EXPECT_FALSE(n["S"]->content["events"].is_array()) << "the list is replaced once linked";
    EXPECT_EQ(problems(), 0u);
}

TEST_F(ParserTest, UnknownTypeInASequenceDropsOnlyThatList) {
    const ChainPtr chain = ScriptParser::parse(fixture("bad_in_sequence.json5"));
    auto n = nodes_by_name(chain);
    // I1 went with its failed list; I3 stays reachable through its label.
    ASSERT_EQ(names(n), (Names{"before", "S", "jump", "I3"}));

    const auto errors = lines_at("ERROR");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("link_objects"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("Unexpected event type at {'type': 'Event', 'name': 'typo'}"), std::string::npos)
        << errors[0];
    // A fault of the script: one line, its trace at DEBUG for the log file.
    EXPECT_EQ(errors[0].find('\n'), std::string::npos) << errors[0];
    EXPECT_EQ(log->lines_starting("DEBUG link_objects fails here:").size(), 1u);

    EXPECT_EQ(chain->head, n["before"]);
    EXPECT_EQ(n["before"]->next_object, n["S"]);
    EXPECT_EQ(n["S"]->events, nullptr);
    EXPECT_EQ(n["S"]->next_object, n["jump"]);
    EXPECT_EQ(n["jump"]->next_object, n["I3"]);
    EXPECT_EQ(n["I3"]->next_object, nullptr);
}

TEST_F(ParserTest, MalformedObjectsFailTheirOwnListOnly) {
    struct Case {
        const char* script;
        const char* error; // a fragment of the one ERROR record
        const char* head;  // name of the head node, "" for no chain
    };
    const Case cases[] = {
        {"{scripts: [{type: 'custom', name: 'a'}, 5]}", "must be a map, not 5", ""},
        {"{scripts: [{name: 'a'}]}", "Unexpected event type at {'name': 'a'}", ""},
        {"{scripts: [{type: 'custom', name: 'a'}, {type: 'sequence', attach: []}]}", "'events'", ""},
        {"{scripts: [{type: 'if', judge: 'j', else: [], name: 'a'}]}", "'do'", ""},
        {"{scripts: [{type: 'if', judge: 'j', do: [], name: 'a'}]}", "'else'", ""},
        {"{scripts: [{type: 'goto', name: 'a'}]}", "'tolabel'", ""},
        {"{scripts: {type: 'custom'}}", "{'type': 'custom'}", ""},
        {"{scripts: [{type: 'sequence', attach: [], events: 'x', name: 'a'}]}", "'x'", "a"},
        {"{scripts: [{type: 'if', judge: 'j', do: 3, else: [{type: 'custom', name: 'b'}], name: 'a'}]}", "3", "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        log->clear();
        const ChainPtr chain = ScriptParser::parse_document(json5::parse(c.script));
        const auto errors = lines_at("ERROR");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
        EXPECT_EQ(errors[0].find('\n'), std::string::npos) << errors[0];
        EXPECT_EQ(log->lines_starting("DEBUG link_objects fails here:").size(), 1u);
        if (*c.head == '\0') {
            EXPECT_EQ(chain->head, nullptr);
        } else {
            ASSERT_NE(chain->head, nullptr);
            EXPECT_EQ(chain->head->content["name"], c.head);
            EXPECT_EQ(chain->head->next_object, nullptr);
            EXPECT_EQ(chain->head->events, nullptr);
        }
    }
    // The failing branch leaves the other one linked.
    const ChainPtr chain = ScriptParser::parse_document(
        json5::parse("{scripts: [{type: 'if', judge: 'j', do: 3, else: [{type: 'custom', name: 'b'}], name: 'a'}]}"));
    ASSERT_NE(chain->head->next_object_if_false, nullptr);
    EXPECT_EQ(chain->head->next_object_if_false->content["name"], "b");
}

TEST_F(ParserTest, LegacyListBecomesEvents) {
    EXPECT_THROW(ScriptParser::parse(fixture("legacy.json5")), Error);

    const ChainPtr chain = LegacyParser::parse(fixture("legacy.json5"));
    ASSERT_NE(chain->head, nullptr);
    EXPECT_EQ(chain->head->content, Json::parse(R"({"delay": 100, "event_type": "EM", "action_type": "mouse left down",
                                                    "action": [-1, -1], "type": "event"})"));
    JsonObject* second = chain->head->next_object;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->content, Json::parse(R"({"delay": 20, "event_type": "EK", "action_type": "key down",
                                               "action": [65, "A", 0], "type": "event"})"));
    EXPECT_EQ(second->next_object, nullptr);

    // The runners' way: current grammar first, then the legacy one.
    log->clear();
    const ChainPtr played = parse_script_file(fixture("legacy.json5"));
    ASSERT_NE(played->head, nullptr);
    std::vector<std::string> flow;
    for (const auto& line : log->lines()) {
        if (line.rfind("DEBUG", 0) != 0) {
            flow.push_back(line);
        }
    }
    EXPECT_EQ(flow, (std::vector<std::string>{"INFO Use Script Parser",
                                              "WARNING Failed to parse script, maybe it is using legacy grammar",
                                              "INFO Use Legacy Parser"}));
}

TEST_F(ParserTest, MalformedLegacyEntriesFailTheParse) {
    for (const char* script : {"[5]", "[[1, 'em', 'mouse move']]", "[[1, 2, 'mouse move', [0, 0]]]",
                               "[[1, 'em', null, [0, 0]]]", "[[1, 'em', 'mouse move', [0, 0]], 'x']"}) {
        SCOPED_TRACE(script);
        EXPECT_THROW(LegacyParser::parse_document(json5::parse(script)), Error);
    }
}

TEST_F(ParserTest, DocumentsOfNeitherGrammarFailBothParsers) {
    for (const char* name : {"no_scripts.json5", "single_value.json5"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(ScriptParser::parse(fixture(name)), Error);
        EXPECT_THROW(LegacyParser::parse(fixture(name)), Error);
        log->clear();
        EXPECT_EQ(parse_script_file(fixture(name))->head, nullptr);
        EXPECT_EQ(lines_at("ERROR").size(), 1u);
    }
}

TEST_F(ParserTest, EmptyScriptsGiveNoChainAndNoError) {
    EXPECT_EQ(ScriptParser::parse(fixture("empty_scripts.json5"))->head, nullptr);
    EXPECT_EQ(LegacyParser::parse(fixture("empty_legacy.json5"))->head, nullptr);
    EXPECT_EQ(problems(), 0u);
}

TEST_F(ParserTest, GbkFileReadsThroughTheSecondAttempt) {
    const ChainPtr chain = ScriptParser::parse(fixture("gbk_label.json5"));
    ASSERT_NE(chain->head, nullptr);
    EXPECT_EQ(chain->head->content["label"], "开始");
    ASSERT_NE(chain->head->next_object, nullptr);
    EXPECT_EQ(chain->head->next_object->next_object, chain->head);
    EXPECT_EQ(problems(), 0u);
}

TEST_F(ParserTest, UnreadableFilesLogTwoErrorsAndGiveNoChain) {
    QTemporaryDir dir;
    const QString undecodable = dir.filePath("undecodable.json5");
    test::write_file(undecodable, "{scripts: [{type: 'custom', label: '\xFF\xFF'}]}");
    const QString utf8_with_error = dir.filePath("utf8_error.json5");
    test::write_file(utf8_with_error, "{scripts: [{type: 'custom', label: '开始' oops}]}");
    const QString swallowed_bracket = dir.filePath("swallowed.json5");
    test::write_file(swallowed_bracket, "{scripts: [{type: 'custom', \xE4\xB8\xAD]: 1}]}");
    // Long enough that the reader hands the file's first pages back before it
    // meets the error on the last line.
    const QString long_with_error = dir.filePath("long_error.json5");
    std::string long_text = "{scripts: [\n";
    int long_lines = 1;
    for (; long_text.size() < (std::size_t{9} << 18); ++long_lines) {
        long_text += "  {type: 'event', delay: 1, event_type: 'EM', action_type: 'mouse move', action: [1, 2]},\n";
    }
    test::write_file(long_with_error, long_text + "  '\xE4\xB8\xAD' oops]}");
    const std::string long_error = "long_error.json5:" + std::to_string(long_lines + 1) + ":7: syntax error: ";
    struct Case {
        QString path;
        const char* error;
        const char* cause = "check its syntax";
    };
    const Case cases[] = {
        {dir.filePath("missing.json5"), "missing.json5", "file not found"},
        {fixture("syntax_error.json5"), "syntax_error.json5:3:21: syntax error: "},
        {undecodable, "GBK", "see the line above"},
        // Valid UTF-8 with Chinese text: its own syntax error, not the GBK attempt's.
        {utf8_with_error, "utf8_error.json5:1:41: "},
        // Valid UTF-8 is never read as GBK: that reading swallows the ']' into a
        // character and would give another, valid structure.
        {swallowed_bracket, "swallowed.json5:1:30: "},
        {long_with_error, long_error.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        log->clear();
        ChainPtr chain;
        ASSERT_NO_THROW(chain = ScriptParser::parse(c.path));
        EXPECT_EQ(chain->head, nullptr);
        const auto errors = lines_at("ERROR");
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
        EXPECT_EQ(errors[1], std::string("ERROR The script could not be read: ") + c.cause);
        EXPECT_EQ(log->lines().front(), "INFO Use Script Parser");

        // No fallback follows a file that could not be read.
        log->clear();
        EXPECT_EQ(parse_script_file(c.path)->head, nullptr);
        EXPECT_FALSE(log->contains("Use Legacy Parser"));

        // Read ahead, the file fails and is reported just the same.
        const std::vector<std::string> unaided = log->lines();
        log->clear();
        const ScriptPrefetch ahead(c.path);
        EXPECT_EQ(parse_script_file(c.path)->head, nullptr);
        EXPECT_EQ(log->lines(), unaided);
    }
}

TEST_F(ParserTest, AScriptReadAheadIsTakenOnceAndOnlyAsTheFileStillIs) {
    QTemporaryDir dir;
    const QString path = dir.filePath("ahead.json5");
    const QString other = dir.filePath("other.json5");
    test::write_file(path, "{scripts: [{type: 'custom', name: 'first'}]}");
    test::write_file(other, "{scripts: [{type: 'custom', name: 'other'}]}");
    EXPECT_EQ(names(nodes_by_name(parse_script_file(path))), Names{"first"});
    const std::vector<std::string> unaided = log->lines();
    {
        log->clear();
        const ScriptPrefetch ahead(path);
        EXPECT_EQ(ScriptPrefetch::take(other), std::nullopt);
        EXPECT_EQ(names(nodes_by_name(parse_script_file(path))), Names{"first"});
        EXPECT_EQ(log->lines(), unaided);
        EXPECT_EQ(ScriptPrefetch::take(path), std::nullopt);
    }
    {
        // Rewritten before its turn (before or after the read ahead): the
        // reading gives what the file holds now.
        const ScriptPrefetch ahead(path);
        // Most often read ahead by then; the outcome must not depend on it.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        test::write_file(path, "{scripts: [{type: 'custom', name: 'second, longer'}]}");
        EXPECT_EQ(names(nodes_by_name(parse_script_file(path))), Names{"second, longer"});
    }
}

TEST_F(ParserTest, GotoLoopsAreFreedWithTheirChain) {
    ChainPtr chain = ScriptParser::parse(fixture("loop.json5"));
    auto n = nodes_by_name(chain);
    ASSERT_EQ(names(n), (Names{"first", "S", "inner jump", "jump"}));
    EXPECT_EQ(n["first"]->next_object, n["S"]);
    EXPECT_EQ(n["S"]->next_object, n["jump"]);
    EXPECT_EQ(n["jump"]->next_object, n["first"]);
    EXPECT_EQ(n["inner jump"]->next_object, n["first"]);
    EXPECT_EQ(problems(), 0u);

    // The cycle runs through plain links, so nothing keeps the chain alive;
    // the sanitizer build checks that its nodes go with it.
    const std::weak_ptr<ScriptChain> weak = chain;
    chain.reset();
    EXPECT_TRUE(weak.expired());
}

} // namespace
} // namespace reprisa
