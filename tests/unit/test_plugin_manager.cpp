#include "Plugin/LuaBinding.h"
#include "Plugin/Manager.h"
#include "Util/Log.h"
#include "script/Parser.h"
#include "Util/Paths.h"
#include "support/ProcessState.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace reprisa;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// A plugin whose class returns `body` from register_functions; `name` goes
// into its manifest.
std::string simple_plugin(const std::string& class_name, const std::string& functions) {
    return "local " + class_name + " = PluginInterface:extend()\n" + "function " + class_name +
           ":register_functions()\n  return " + functions + "\nend\nreturn { " + class_name + " = " + class_name +
           " }\n";
}

std::string manifest(const std::string& name, const std::string& plugin_class, const std::string& extra = "") {
    return R"({"name": ")" + name + R"(", "version": "1.0", "entry": "main.lua", "plugin_class": ")" + plugin_class +
           "\"" + extra + "}";
}

class PluginManagerTest : public test::ProcessStateTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        place_program();
        log = test::capture_log();
    }

    QString plugins() const { return folder.filePath("plugins"); }

    void add_plugin(const QString& name, const std::string& manifest_text, const std::string& code = "") {
        const QString plugin_folder = QDir(plugins()).filePath(name);
        QDir().mkpath(plugin_folder);
        if (!manifest_text.empty()) {
            test::write_file(QDir(plugin_folder).filePath("manifest.json5"), manifest_text);
        }
        if (!code.empty()) {
            test::write_file(QDir(plugin_folder).filePath("main.lua"), code);
        }
    }

    // Folder names in the order the file system lists them, as discovery sees them.
    std::vector<QString> listing_order() const {
        std::vector<QString> names;
        for (const auto& entry : std::filesystem::directory_iterator(plugins().toStdString())) {
            names.push_back(QString::fromStdString(entry.path().filename().string()));
        }
        return names;
    }

    std::vector<std::string> errors() {
        std::vector<std::string> found;
        for (const auto& line : log->lines()) {
            if (line.rfind("ERROR", 0) == 0) {
                found.push_back(line);
            }
        }
        return found;
    }

    std::shared_ptr<test::CapturingSink> log;
};

TEST_F(PluginManagerTest, MissingPluginsFolderIsCreatedAndNothingLoads) {
    PluginManager::reload();
    EXPECT_TRUE(QFileInfo(plugins()).isDir());
    EXPECT_THAT(log->lines(), ElementsAre("INFO Discovered Plugin []", "INFO Registered functions: []"));
    EXPECT_TRUE(PluginManager::plugins().empty());
    EXPECT_TRUE(PluginManager::functions().empty());
}

TEST_F(PluginManagerTest, FoldersWithoutAPluginAreSkippedQuietly) {
    add_plugin("no_manifest", "", "error('never loaded')");
    add_plugin("empty_manifest", "{}", "error('never loaded')");
    add_plugin("no_class", R"({"name": "no_class", "entry": "main.lua"})", "error('never loaded')");
    add_plugin("null_entry", R"({"name": "null_entry", "entry": null, "plugin_class": "X"})");
    add_plugin("good", manifest("good", "Good"), simple_plugin("Good", "{ hello = function() return 1 end }"));
    test::write_file(QDir(plugins()).filePath("stray.txt"), "not a folder");

    PluginManager::reload();

    EXPECT_TRUE(errors().empty());
    EXPECT_TRUE(log->contains("INFO Discovered Plugin ['good']"));
    EXPECT_TRUE(log->contains("INFO Registered functions: ['hello']"));
    // Only folders with a manifest that is not empty become places to load code from.
    const std::string added = LuaHost::instance().package_path_added();
    EXPECT_THAT(added, HasSubstr(QDir(plugins()).filePath("no_class").toStdString() + "/?.lua"));
    EXPECT_THAT(added, HasSubstr(QDir(plugins()).filePath("good").toStdString() + "/?/init.lua"));
    EXPECT_THAT(added, ::testing::Not(HasSubstr("no_manifest")));
    EXPECT_THAT(added, ::testing::Not(HasSubstr("empty_manifest")));
}

TEST_F(PluginManagerTest, LaterPluginInListingOrderWinsASharedName) {
    add_plugin("a", manifest("a", "A"), simple_plugin("A", "{ shared = function() return 'a' end, only_a = false }"));
    add_plugin("b", manifest("b", "B"), simple_plugin("B", "{ shared = function() return 'b' end }"));
    const std::vector<QString> order = listing_order();
    PluginManager::reload();

    ASSERT_EQ(PluginManager::plugins().size(), 2u);
    const std::string first = order[0].toStdString();
    const std::string last = order[1].toStdString();
    EXPECT_TRUE(log->contains("INFO Discovered Plugin ['" + first + "', '" + last + "']"));
    EXPECT_EQ(PluginManager::functions().size(), 2u);
    auto chain = ScriptParser::parse_document(Json::parse(R"({"scripts": [{"type": "custom"}]})"));
    EXPECT_EQ(PluginManager::call("shared", chain->head), Json(last));
}

TEST_F(PluginManagerTest, BrokenManifestStopsDiscoveryWhereItStands) {
    for (const char* name : {"p0", "p1", "p2"}) {
        add_plugin(name, "{}");
    }
    const std::vector<QString> order = listing_order();
    add_plugin(order[0], manifest("first", "First"), simple_plugin("First", "{ f_first = function() end }"));
    add_plugin(order[1], "{ this is not json5 ]");
    add_plugin(order[2], manifest("third", "Third"), "print('third loaded')\n" + simple_plugin("Third", "{}"));

    PluginManager::reload();

    ASSERT_EQ(errors().size(), 1u);
    EXPECT_THAT(errors()[0], HasSubstr("Plugin discovery failed"));
    EXPECT_THAT(errors()[0], HasSubstr("manifest.json5' is not valid JSON5"));
    EXPECT_FALSE(log->contains("Discovered Plugin"));
    EXPECT_FALSE(log->contains("third loaded"));
    EXPECT_TRUE(log->contains("INFO Registered functions: ['f_first']"));
}

struct DiscoveryFailure {
    const char* label;
    std::string manifest;
    std::string code;
    const char* message;
};

class DiscoveryFailureTest : public PluginManagerTest, public ::testing::WithParamInterface<DiscoveryFailure> {};

TEST_P(DiscoveryFailureTest, EndsDiscoveryWithTheErrorAndItsTrace) {
    add_plugin("bad", GetParam().manifest, GetParam().code);
    PluginManager::reload();

    ASSERT_EQ(errors().size(), 1u) << testing::PrintToString(log->lines());
    EXPECT_THAT(errors()[0], HasSubstr("Plugin discovery failed"));
    EXPECT_THAT(errors()[0], HasSubstr(GetParam().message));
    EXPECT_FALSE(log->contains("Discovered Plugin"));
    EXPECT_TRUE(log->contains("INFO Registered functions: []"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DiscoveryFailureTest,
    ::testing::Values(
        DiscoveryFailure{"ManifestIsAList", "[1, 2]", "", "is not a map but [1, 2]"},
        DiscoveryFailure{"MissingCodeFile", manifest("x", "X"), "", "cannot open"},
        DiscoveryFailure{"CodeDoesNotCompile", manifest("x", "X"), "local = 1", "main.lua:1:"},
        DiscoveryFailure{"ClassNotDefined", manifest("x", "NotThere"), "return {}", "defines no class 'NotThere'"},
        DiscoveryFailure{"ConstructorRaises", manifest("x", "X"),
                         "X = PluginInterface:extend()\nfunction X:new(m) error('cannot start') end",
                         "main.lua:2: cannot start\nstack traceback:"},
        DiscoveryFailure{"ClassIsNotCallable", manifest("x", "X"), "X = 42", "attempt to call a number value"},
        DiscoveryFailure{"EntryIsNotAText", R"({"name": "x", "entry": 3, "plugin_class": "X"})", "",
                         "has a \"entry\" of 3"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(PluginManagerTest, MissingNameOrMetaFailsOnlyTheDiscoveryLine) {
    add_plugin("nameless", R"({"entry": "main.lua", "plugin_class": "Nameless"})",
               simple_plugin("Nameless", "{ from_nameless = function() end }"));
    PluginManager::reload();
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_THAT(errors()[0], HasSubstr("has no name"));
    EXPECT_TRUE(log->contains("INFO Registered functions: ['from_nameless']"));

    log->clear();
    QDir(QDir(plugins()).filePath("nameless")).removeRecursively();
    add_plugin("metaless", manifest("metaless", "Metaless"),
               "Metaless = PluginInterface:extend()\n"
               "function Metaless:new(manifest) end\n"
               "function Metaless:register_functions() return { from_metaless = print } end\n");
    PluginManager::reload();
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_THAT(errors()[0], HasSubstr("has no meta"));
    EXPECT_TRUE(log->contains("INFO Registered functions: ['from_metaless']"));
}

TEST_F(PluginManagerTest, PluginClassIdiomAndMeta) {
    // A subclass of a subclass, found as a global, overriding new; the meta
    // keeps every manifest key; register_record_functions is never called.
    add_plugin("demo", manifest("demo", "Child", R"(, "color": "red", "size": 3)"),
               "local Base = PluginInterface:extend()\n"
               "function Base:new(manifest)\n"
               "  PluginInterface.new(self, manifest)\n"
               "  self.greeting = 'hi'\n"
               "end\n"
               "Child = Base:extend()\n"
               "function Child:register_record_functions() error('must not be called') end\n"
               "function Child:register_functions()\n"
               "  local me = self\n"
               "  return { describe = function(node)\n"
               "    return { tostring(me.meta), me.meta.color, me.meta.size, me.greeting,\n"
               "             me:is(Child), me:is(Base), me:is(PluginInterface) }\n"
               "  end }\n"
               "end\n");
    PluginManager::reload();
    EXPECT_TRUE(errors().empty()) << testing::PrintToString(log->lines());
    ASSERT_EQ(PluginManager::plugins().size(), 1u);
    EXPECT_EQ(PluginManager::plugins()[0]->meta_text(), "demo:1.0");
    auto chain = ScriptParser::parse_document(Json::parse(R"({"scripts": [{"type": "custom"}]})"));
    EXPECT_EQ(PluginManager::call("describe", chain->head),
              Json::parse(R"(["demo:1.0", "red", 3, "hi", true, true, true])"));
}

TEST_F(PluginManagerTest, PluginWithoutRegisterFunctionsIsListedButRegistersNothing) {
    add_plugin("quiet", manifest("quiet", "Quiet"), "Quiet = PluginInterface:extend()\n");
    PluginManager::reload();
    EXPECT_TRUE(log->contains("INFO Discovered Plugin ['quiet']"));
    EXPECT_TRUE(log->contains("INFO Registered functions: []"));
}

TEST_F(PluginManagerTest, RegistrationErrorKeepsWhatCameBefore) {
    add_plugin("p0", "{}");
    add_plugin("p1", "{}");
    const std::vector<QString> order = listing_order();
    add_plugin(order[0], manifest("ok", "Ok"), simple_plugin("Ok", "{ kept = function() end }"));
    add_plugin(order[1], manifest("bad", "Bad"), simple_plugin("Bad", "{ function() end }"));
    PluginManager::reload();
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_THAT(errors()[0], HasSubstr("Plugin registration failed"));
    EXPECT_THAT(errors()[0], HasSubstr("must give a map from function names to functions"));
    EXPECT_FALSE(log->contains("Registered functions"));
    EXPECT_NE(PluginManager::functions().find("kept"), nullptr);
}

TEST_F(PluginManagerTest, CallsLogTheirFailuresAndGiveNoValue) {
    add_plugin("calls", manifest("calls", "Calls"),
               simple_plugin("Calls", "{\n"
                                      "  empty = false,\n"
                                      "  boom = function(node) local t = nil; return t.field end,\n"
                                      "  count = function(node) node.content.n = (node.content.n or 0) + 1 end,\n"
                                      "}"));
    PluginManager::reload();
    log->clear();
    auto chain = ScriptParser::parse_document(Json::parse(R"({"scripts": [{"type": "custom"}]})"));
    JsonObject* node = chain->head;

    EXPECT_EQ(PluginManager::call("nope", node), std::nullopt);
    EXPECT_EQ(PluginManager::call("empty", node), std::nullopt);
    EXPECT_EQ(PluginManager::call("boom", node), std::nullopt);
    const auto lines = errors();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "ERROR Cannot find function nope in registered plugins");
    EXPECT_EQ(lines[1], "ERROR Cannot find function empty in registered plugins");
    EXPECT_THAT(lines[2], HasSubstr("Plugin function 'boom' failed: "));
    EXPECT_THAT(lines[2], HasSubstr("main.lua:5: attempt to index a nil value (local 't')"));
    EXPECT_THAT(lines[2], HasSubstr("stack traceback:"));
    EXPECT_THAT(lines[2], HasSubstr("main.lua:5: in function <"));

    // A failing function does not stop the rest of its group.
    PluginManager::call_group(Json::parse(R"(["count", "boom", "count"])"), node);
    EXPECT_EQ(node->content["n"], 2);
    // A text is no list of names: refused, not called character by character.
    log->clear();
    EXPECT_THROW(PluginManager::call_group("count", node), Error);
    EXPECT_FALSE(log->contains("Cannot find function"));
    // A name that is not a text names no function: logged, and the group goes on.
    PluginManager::call_group(Json::parse(R"(["count", 7, "count"])"), node);
    EXPECT_EQ(node->content["n"], 4);
    EXPECT_EQ(errors(), (std::vector<std::string>{"ERROR Cannot find function 7 in registered plugins"}));
}

TEST_F(PluginManagerTest, JudgeResultsFollowTheTruthRule) {
    struct Case {
        const char* lua;
        bool truth;
    };
    const std::vector<Case> cases = {
        {"nil", false}, {"false", false},      {"0", false},    {"0.0", false}, {"''", false},
        {"{}", false},  {"true", true},        {"1", true},     {"-0.5", true}, {"'0'", true},
        {"{0}", true},  {"{a = false}", true}, {"print", true}, {"node", true}, {"node.content", true},
    };
    std::string functions = "{\n";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        functions += "  j" + std::to_string(i) + " = function(node) return " + cases[i].lua + " end,\n";
    }
    add_plugin("judges", manifest("judges", "Judges"), simple_plugin("Judges", functions + "}"));
    PluginManager::reload();
    auto chain = ScriptParser::parse_document(Json::parse(R"({"scripts": [{"type": "custom", "k": 1}]})"));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto result = PluginManager::call("j" + std::to_string(i), chain->head);
        EXPECT_EQ(counts_as_true(result), cases[i].truth) << cases[i].lua;
    }
    EXPECT_TRUE(errors().empty()) << testing::PrintToString(log->lines());
}

TEST_F(PluginManagerTest, PluginCodeLoadsHelpersFromItsFolderAndPrintsToTheLog) {
    add_plugin("helped", manifest("helped", "Helped"),
               "local helper = require('helped_helper')\n"
               "print('loading', 42, nil)\n" +
                   simple_plugin("Helped", "{ twice = function(node) return helper.twice(21) end }"));
    test::write_file(QDir(plugins()).filePath("helped/helped_helper.lua"),
                     "return { twice = function(x) return x * 2 end }\n");
    PluginManager::reload();
    EXPECT_TRUE(log->contains("INFO loading\t42\tnil"));
    auto chain = ScriptParser::parse_document(Json::parse(R"({"scripts": [{"type": "custom"}]})"));
    EXPECT_EQ(PluginManager::call("twice", chain->head), Json(42));

    // A second reload adds no place twice.
    const std::string before = LuaHost::instance().package_path_added();
    PluginManager::reload();
    EXPECT_EQ(LuaHost::instance().package_path_added(), before);
}

} // namespace
