#include "input/InputSynthesizer.h"
#include "Event/ScriptEvent.h"
#include "Plugin/Manager.h"
#include "script/Parser.h"
#include "Util/Paths.h"
#include "runner/CommandLineRunner.h"
#include "platform/fake/RecordingSynthesizer.h"
#include "support/ProcessState.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace reprisa;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

using test::RecordingSynthesizer;

// Plugin functions under test, all in one plugin; each test calls its own.
constexpr const char* kPluginCode = R"lua(
local Tools = PluginInterface:extend()
local kept = nil
local passes = 0

function Tools:register_functions()
    return {
        move_far = function(node) node.content.action = { 100, 0.5 } end,
        nudge = function(node) node.content.action[2] = node.content.action[2] + 7 end,
        as_float = function(node) node.content.action = { 100.0, 200.0 } end,
        skip_next = function(node) node.next_object = node.next_object.next_object end,
        drop_else = function(node) node.next_object_if_false = nil end,
        every_second = function(node)
            passes = passes + 1
            return passes % 2 == 0
        end,
        broken_judge = function(node) error("judge broke") end,
        keep = function(node) kept = node end,
        touch_kept = function(node) return kept.content.type end,
        link_to_kept = function(node) node.next_object = kept end,
        read = function(node)
            local c = node.content
            local keys = {}
            for k, v in pairs(c) do keys[#keys + 1] = k end
            local list = {}
            for i, v in ipairs(c.list) do list[i] = v end
            return { keys = keys, list = list, len = #c.list, map_len = #c, text = tostring(c.list),
                     nested = c.map.inner[2], missing = c.nothing, same = node == node.next_object.next_object }
        end,
        write = function(node)
            local c = node.content
            c.list[#c.list + 1] = "appended"
            c.list[1] = nil
            c.map.inner = { 1, 2.5, { deep = true } }
            c.map.gone = nil
            c.copied = c.map.inner
            c.ratio = 1 / 4
            c.count = 3 // 1
        end,
        replace = function(node) node.content = { type = "custom", fresh = true } end,
        stale_proxy = function(node)
            local inner = node.content.map.inner
            node.content.map = "flat"
            return inner[1]
        end,
        bad_writes = function(node)
            local errors = {}
            for _, attempt in ipairs({
                function() node.content.list[9] = 1 end,
                function() node.content.fn = print end,
                function() node.content.map[1] = 1 end,
                function() node.content = 5 end,
                function() node.content = { 1, 2 } end,
                function() return node.contents end,
                function() node.next_object = "no" end,
                function() local t = {} t[1] = t node.content.loop = t end,
            }) do
                local ok, message = pcall(attempt)
                errors[#errors + 1] = ok and "no error" or message
            end
            return errors
        end,
    }
end

return { Tools = Tools }
)lua";

class PluginBindingTest : public test::ProcessStateTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        work_in_folder();
        test::write_file(folder.filePath("plugins/tools/manifest.json5"),
                         R"({"name": "tools", "version": "1", "entry": "tools.lua", "plugin_class": "Tools"})");
        test::write_file(folder.filePath("plugins/tools/tools.lua"), kPluginCode);
        log = test::capture_log();
        synthesizer = std::make_shared<RecordingSynthesizer>();
        PluginManager::reload();
        ASSERT_TRUE(log->contains("INFO Discovered Plugin ['tools']")) << testing::PrintToString(log->lines());
        log->clear();
    }

    std::vector<std::string> play(const std::string& objects, int run_times = 1) {
        test::write_file(folder.filePath("script.json5"), R"({"scripts": [)" + objects + "]}");
        StopFlag flag;
        CommandLineRunner runner({"script.json5"}, run_times, flag);
        runner.playback = {synthesizer, 1920, 1080};
        runner.run_script_from_path({"script.json5"});
        return synthesizer->calls;
    }

    std::vector<std::string> errors() { return log->lines_starting("ERROR"); }

    std::shared_ptr<test::CapturingSink> log;
    std::shared_ptr<RecordingSynthesizer> synthesizer;
};

std::string move(const std::string& extra = "") {
    return R"({"type": "event", "delay": 0, "event_type": "EM", "action_type": "mouse move", "action": [10, 20])" +
           extra + "}";
}

std::string key(const std::string& name, const std::string& extra = "") {
    return R"({"type": "event", "delay": 0, "event_type": "EK", "action_type": "key down", "action": [0, ")" + name +
           R"(", 0])" + extra + "}";
}

ChainPtr chain_of(const char* document) {
    return ScriptParser::parse_document(Json::parse(document));
}

TEST_F(PluginBindingTest, ContentChangedByCallIsWhatTheEventPlays) {
    // Integers stay integers and floats stay floats: 0.5 beside an integer is
    // half the screen, and two floats are no valid position (the failing
    // event ends the pass, so "z" is never reached).
    EXPECT_THAT(play(move(R"(, "call": ["move_far"])") + "," + move(R"(, "call": ["nudge", "nudge"])") + "," +
                     move(R"(, "call": ["as_float"])") + "," + key("z")),
                ElementsAre("move 100 540", "move 10 34"));
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_THAT(errors()[0], HasSubstr("Invalid position coordinate 100.0"));
}

TEST_F(PluginBindingTest, LinksChangedByAPluginAreFollowed) {
    EXPECT_THAT(play(key("a", R"(, "call": ["skip_next"])") + "," + key("b") + "," + key("c")),
                ElementsAre("key a down", "key c down"));
    // An if whose else branch was cut by a plugin ends the walk when false.
    synthesizer->calls.clear();
    EXPECT_THAT(play(R"({"type": "if", "judge": "broken_judge", "call": ["drop_else"], "do": [], "else": [)" +
                     key("e") + "]}," + key("after")),
                ElementsAre());
}

TEST_F(PluginBindingTest, JudgeChoosesTheBranchAndAFailingJudgeTakesElse) {
    const std::string judged =
        R"({"type": "if", "judge": "every_second", "do": [)" + key("do") + R"(], "else": [)" + key("else") + "]}";
    EXPECT_THAT(play(judged, 4), ElementsAre("key else down", "key do down", "key else down", "key do down"));

    synthesizer->calls.clear();
    log->clear();
    EXPECT_THAT(play(R"({"type": "if", "judge": "broken_judge", "do": [)" + key("do") + R"(], "else": [)" +
                     key("else") + "]}," + key("after")),
                ElementsAre("key else down", "key after down"));
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_THAT(errors()[0], HasSubstr("Plugin function 'broken_judge' failed: "));
    EXPECT_THAT(errors()[0], HasSubstr("tools.lua:17: judge broke\nstack traceback:"));
}

TEST_F(PluginBindingTest, NodeKeptPastItsScriptGivesALuaErrorNotACrash) {
    play(key("a", R"(, "call": ["keep"])"));
    log->clear();
    EXPECT_THAT(play(key("b", R"(, "call": ["touch_kept"])")), ElementsAre("key a down", "key b down"));
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_THAT(errors()[0], HasSubstr("belongs to a script that has finished playing"));
}

TEST_F(PluginBindingTest, LinkToANodeOfAnotherScriptIsRefused) {
    auto first = chain_of(R"({"scripts": [{"type": "custom"}]})");
    auto second = chain_of(R"({"scripts": [{"type": "custom"}, {"type": "custom"}]})");
    JsonObject* const linked = second->head->next_object;
    PluginManager::call("keep", first->head);
    EXPECT_EQ(PluginManager::call("link_to_kept", second->head), std::nullopt);
    EXPECT_THAT(log->lines().back(), HasSubstr("A link must stay within one script file"));
    EXPECT_EQ(second->head->next_object, linked);

    // Within one script a kept node may become a link.
    PluginManager::call("keep", second->head);
    PluginManager::call("link_to_kept", second->head->next_object);
    EXPECT_EQ(second->head->next_object->next_object, second->head);
}

TEST_F(PluginBindingTest, ContentReadsInPlace) {
    auto chain = chain_of(R"({"scripts": [
        {"type": "custom", "label": "x", "list": [10, "b", 2.5, null, [1]], "map": {"inner": [true, 7]}},
        {"type": "goto", "tolabel": "x"}]})");
    const auto result = PluginManager::call("read", chain->head);
    ASSERT_TRUE(result) << testing::PrintToString(log->lines());
    EXPECT_EQ((*result)["keys"], Json::parse(R"(["type", "label", "list", "map"])"));
    // ipairs stops at the null, as at a nil.
    EXPECT_EQ((*result)["list"], Json::parse(R"([10, "b", 2.5])"));
    EXPECT_EQ((*result)["len"], 5);
    EXPECT_EQ((*result)["map_len"], 0);
    EXPECT_EQ((*result)["nested"], 7);
    EXPECT_FALSE(result->contains("missing"));
    EXPECT_EQ((*result)["same"], true);
    EXPECT_TRUE((*result)["text"].is_string());
    EXPECT_TRUE((*result)["list"][2].is_number_float());
}

TEST_F(PluginBindingTest, ContentWritesInPlace) {
    auto chain = chain_of(R"({"scripts": [{"type": "custom", "list": [1, 2], "map": {"inner": 0, "gone": 1}}]})");
    JsonObject* node = chain->head;
    PluginManager::call("write", node);
    EXPECT_EQ(node->content, Json::parse(R"({"type": "custom", "list": [null, 2, "appended"],
        "map": {"inner": [1, 2.5, {"deep": true}]}, "copied": [1, 2.5, {"deep": true}], "ratio": 0.25, "count": 3})"));
    EXPECT_TRUE(node->content["count"].is_number_integer());
    EXPECT_TRUE(node->content["map"]["inner"][1].is_number_float());

    PluginManager::call("replace", node);
    EXPECT_EQ(node->content, Json::parse(R"({"fresh": true, "type": "custom"})"));
}

TEST_F(PluginBindingTest, BadAccessGivesLuaErrorsThatNameTheProblem) {
    auto chain = chain_of(R"({"scripts": [{"type": "custom", "list": [1], "map": {"inner": [1]}}]})");
    const auto result = PluginManager::call("bad_writes", chain->head);
    ASSERT_TRUE(result);
    const std::vector<std::string> expected = {
        "Index 9 is outside the list of 1 elements",   "A function value cannot be stored",
        "A map in a script's content takes text keys", "A node's content must be a table",
        "A node's content must be a map, not a list",  "A script node has no field 'contents'",
        "A link must be a script node or nil",         "nested more than 100 levels deep",
    };
    ASSERT_EQ(result->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_THAT((*result)[i].get<std::string>(), HasSubstr(expected[i]));
    }
    EXPECT_EQ(chain->head->content, Json::parse(R"({"type": "custom", "list": [1], "map": {"inner": [1]}})"));

    // A proxy whose place was replaced by a scalar refuses instead of reading freed memory.
    EXPECT_EQ(PluginManager::call("stale_proxy", chain->head), std::nullopt);
    EXPECT_THAT(log->lines().back(), HasSubstr("The content entry 'inner' that this value came from is gone"));
}

} // namespace
