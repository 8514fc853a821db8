#include <gtest/gtest.h>

#include "script/Checks.h"
#include "script/Parser.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <string>
#include <vector>

namespace reprisa {
namespace {

const std::string kChecker = REPRISA_BINARY_DIR "/src/reprisa-check";

std::string fixture(const std::string& name) {
    return REPRISA_TEST_DATA "/parser/" + name;
}

struct Outcome {
    int status;
    std::string output;
};

std::string quoted(const std::vector<std::string>& files) {
    std::string joined;
    for (const auto& file : files) {
        joined += " '" + file + "'";
    }
    return joined;
}

Outcome run_checker(const std::string& checker, const std::string& arguments) {
    Outcome run;
    run.status = test::run_command("'" + checker + "' " + arguments + " 2>/dev/null", &run.output);
    return run;
}

// A plugins folder with one plugin that registers these names.
void write_plugin(const QString& plugins, const std::vector<std::string>& names) {
    std::string functions;
    for (const std::string& name : names) {
        functions += "    " + name + " = function(node) return true end,\n";
    }
    test::write_file(plugins + "/names/manifest.json5",
                     R"({"name": "names", "version": "1.0", "entry": "main.lua", "plugin_class": "Names"})");
    test::write_file(plugins + "/names/main.lua", "local Names = PluginInterface:extend()\n"
                                                  "function Names:register_functions()\n  return {\n" +
                                                      functions + "  }\nend\nreturn { Names = Names }\n");
}

// What the checks here see unless a test says otherwise: a plugin that
// registers the names the cases and fixtures use, whatever lies beside the
// checker in the build.
const std::string& known_plugins() {
    static QTemporaryDir dir;
    static const std::string path = [] {
        const QString plugins = dir.filePath("plugins");
        write_plugin(plugins, {"j", "log", "first", "second", "every_second_pass", "aim_next"});
        return plugins.toStdString();
    }();
    return path;
}

Outcome check(const std::string& arguments) {
    return run_checker(kChecker, "--plugins '" + known_plugins() + "' " + arguments);
}

// Output lines by the file they begin with.
std::map<std::string, std::vector<std::string>> lines_by_file(const std::string& output,
                                                              const std::vector<std::string>& files) {
    std::map<std::string, std::vector<std::string>> result;
    std::size_t start = 0;
    while (start < output.size()) {
        const std::size_t end = output.find('\n', start);
        const std::string line = output.substr(start, end - start);
        start = end == std::string::npos ? output.size() : end + 1;
        for (const auto& file : files) {
            if (line.rfind(file + ":", 0) == 0 && line.find(": note: ") == std::string::npos) {
                result[file].push_back(line.substr(file.size()));
            }
        }
    }
    return result;
}

TEST(ReprisaCheck, ReportsEachProblemUnderItsFile) {
    struct Case {
        const char* script;
        const char* expected; // the one line for the file, after "FILE"
    };
    const Case cases[] = {
        // Problems that make the enclosing list fail when linking.
        {"{scripts: [{type: 'goto'}]}", ":1:12: scripts[0]: a goto needs 'tolabel'; the script plays nothing"},
        {"{scripts: 5}", ": scripts must be a list of script objects, not 5; the script plays nothing"},
        {"{scripts: [{type: 'sequence', attach: [], events: [{type: 'wait'}]}]}",
         ":1:52: scripts[0].events[0]: unknown type 'wait' (expected 'event', 'sequence', 'if', 'goto', 'subroutine' "
         "or "
         "'custom'); the sequence at scripts[0] plays nothing"},
        {"{scripts: [{type: 'sequence', attach: [], events: 'x'}]}",
         ": scripts[0].events must be a list of script objects, not 'x'; the sequence at scripts[0] plays nothing"},
        {"{scripts: [{type: 'if', judge: 'j', do: []}]}", ":1:12: scripts[0]: an if needs 'else' (it may be [])"},
        {"{scripts: [{type: 'if', judge: 'j', do: [{name: 'x'}], else: []}]}",
         ":1:42: scripts[0].do[0]: the object has no 'type'; taking the 'do' branch ends the walk at scripts[0]"},
        {"{scripts: [[]]}", ":1:12: scripts[0]: a script object must be a map, not []"},
        // Keys that only playing needs.
        {"{scripts: [{type: 'sequence', events: []}]}", ":1:12: scripts[0]: a sequence needs 'attach'"},
        {"{scripts: [{type: 'if', do: [], else: []}]}", ":1:12: scripts[0]: an if needs 'judge'"},
        {"{scripts: [{type: 'subroutine', path: 'a.json5'}]}", ":1:39: scripts[0]: a subroutine needs 'path'"},
        {"{scripts: [{type: 'custom', call: 'f'}]}",
         ":1:35: scripts[0]: 'call' must be a list of plugin function names"},
        {"{scripts: [{delay: 1, event_type: 'EM', action: [1, 2], type: 'event'}]}",
         ":1:12: scripts[0]: an event needs 'action_type'"},
        // Events that cannot play as written.
        {"{scripts: [{delay: '5', event_type: 'EM', action_type: 'mouse move', action: [1, 2], type: 'event'}]}",
         ":1:20: scripts[0]: An event's delay must be a number, not '5'"},
        {"{scripts: [{delay: NaN, event_type: 'EM', action_type: 'mouse move', action: [1, 2], type: 'event'}]}",
         ":1:20: scripts[0]: An event's delay must be a finite number of milliseconds from 0 to 2147483647, not NaN"},
        {"{scripts: [{delay: 1e300, event_type: 'EM', action_type: 'mouse move', action: [1, 2], type: 'event'}]}",
         ":1:20: scripts[0]: An event's delay must be a finite number of milliseconds from 0 to 2147483647, not "
         "1e+300"},
        {"{scripts: [{delay: 0, event_type: 'EM', action_type: 'mouse move', action: [9223372036854775808, 2], "
         "type: 'event'}]}",
         ":1:76: scripts[0]: invalid mouse position [9223372036854775808, 2]"},
        {"{scripts: [{delay: 0, event_type: 'EM', action_type: 'mouse move', action: [5, NaN], type: 'event'}]}",
         ":1:76: scripts[0]: invalid mouse position [5, NaN]"},
        {"{scripts: [{type: 'custom', label: NaN}]}",
         ":1:36: scripts[0]: the label NaN holds NaN, which equals nothing, so no goto reaches it"},
        {"{scripts: [{delay: 5, event_type: 'em', action_type: 'mouse move', action: [1, 2], type: 'event'}]}",
         ":1:35: scripts[0]: event_type 'em' is none of 'EM', 'EK', 'EX'"},
        {"{scripts: [{delay: 5, event_type: 'EM', action_type: 'mouse click', action: [1, 2], type: 'event'}]}",
         ":1:54: scripts[0]: unknown mouse action_type 'mouse click'"},
        {"{scripts: [{delay: 5, event_type: 'EK', action_type: 'key press', action: [65, 'a', 0], type: 'event'}]}",
         ":1:54: scripts[0]: unknown keyboard action_type 'key press'"},
        {"{scripts: [{delay: 5, event_type: 'EK', action_type: 'key up', action: [65, 'a'], type: 'event'}]}",
         ":1:72: scripts[0]: a key action must be [key code, key name, extended flag], not [65, 'a']"},
        {"{scripts: [{delay: 5, event_type: 'EK', action_type: 'key up', action: [65, 5, 0], type: 'event'}]}",
         ":1:77: scripts[0]: the key name must be a text, not 5"},
        {"{scripts: [{delay: 5, event_type: 'EK', action_type: 'key up', action: [65, 'Return', 0], type: 'event'}]}",
         ":1:77: scripts[0]: unknown key name 'Return': playback here skips this key"},
        {"{scripts: [{delay: 5, event_type: 'EX', action_type: 'input', action: 5, type: 'event'}]}",
         ":1:71: scripts[0]: an input event's action must be a text, not 5"},
        {"[[1, 'em', 'mouse move']]", ":1:2: [0]: a legacy entry must be a list"},
        {"[[1, 'ek', 'KEY DOWN', [65, 'a', 0]], [1, 'em', 'mouse move', [0.5, 0.5]]]",
         ":1:39: [1]: invalid mouse position [0.5, 0.5]"},
        {"{events: []}", ": the document is a map without the key 'scripts'"},
        {"'text'", ": the document must be a map with the key 'scripts' or a legacy list, not 'text'"},
    };
    const char* const bad_positions[] = {"[0.5, 0.5]",        "['0.5', '0.25%']", "[960, '0.25%']", "['1%', '0.5%']",
                                         "['-0.1%', '0.5%']", "[1, 2, 3]",        "'0.5%'"};

    QTemporaryDir dir;
    std::vector<std::string> files;
    std::map<std::string, std::string> expected;
    int n = 0;
    const auto add = [&](const std::string& script, const std::string& line) {
        const std::string file = dir.filePath(QString("case%1.json5").arg(n++)).toStdString();
        test::write_file(QString::fromStdString(file), script);
        files.push_back(file);
        expected[file] = line;
    };
    for (const Case& c : cases) {
        add(c.script, c.expected);
    }
    for (const char* position : bad_positions) {
        add(std::string("{scripts: [{delay: 5, event_type: 'EM', action_type: 'mouse move', action: ") + position +
                ", type: 'event'}]}",
            std::string(":1:76: scripts[0]: invalid mouse position ") + position);
    }
    // Valid in every way that playback accepts.
    add(R"({
  scripts: [
    {delay: 0, event_type: 'EM', action_type: 'mouse left down', action: [-1, -1], type: 'event', call: []},
    {delay: 0, event_type: 'EM', action_type: 'mouse move', action: ['0.5%abc', '1.0%'], type: 'event'},
    {delay: 2.5, event_type: 'EM', action_type: 'mouse wheel up', action: [960, 0.5], type: 'event'},
    {delay: -0.5, event_type: 'EK', action_type: 'key up', action: [null, 'shift', 0], type: 'event'},
    {delay: 0, event_type: 'EX', action_type: 'input', action: '', type: 'event', call: ['log']},
    {type: 'sequence', attach: [], events: [], label: 1},
    {type: 'if', judge: 'j', do: [], else: [{type: 'goto', tolabel: 1}]},
    {type: 'subroutine', path: ['other.json5'], label: null},
    {type: 'custom', label: 'x'},
  ],
})",
        ": ok");

    const Outcome run = check(quoted(files));
    EXPECT_EQ(run.status, 1);
    auto lines = lines_by_file(run.output, files);
    for (const auto& file : files) {
        SCOPED_TRACE(test::read_file(QString::fromStdString(file)));
        ASSERT_EQ(lines[file].size(), 1u) << run.output;
        EXPECT_EQ(lines[file][0].rfind(expected[file], 0), 0u) << lines[file][0];
    }
}

TEST(ReprisaCheck, ReadsLikeThePlayerAndPointsAtSyntaxErrors) {
    QTemporaryDir dir;
    const QString gbk_broken = dir.filePath("gbk_broken.json5");
    test::write_file(gbk_broken, "{scripts: [{type: 'custom', label: '\xBF\xAA\xCA\xBC'}}");
    const QString undecodable = dir.filePath("undecodable.json5");
    test::write_file(undecodable, "{scripts: [{type: 'custom', label: '\xFF'}]}");
    const QString missing = dir.filePath("missing.json5");

    struct Case {
        std::string file;
        int status;
        std::string output; // the whole output
    };
    const std::vector<Case> cases = {
        {fixture("three_events.json5"), 0, fixture("three_events.json5") + ": ok\n"},
        {fixture("gbk_label.json5"), 0, fixture("gbk_label.json5") + ": ok\n"},
        {fixture("legacy.json5"), 0, fixture("legacy.json5") + ": ok\n"},
        {fixture("empty_scripts.json5"), 0, fixture("empty_scripts.json5") + ": ok\n"},
        {fixture("loop.json5"), 0, fixture("loop.json5") + ": ok\n"},
        {fixture("syntax_error.json5"), 1, fixture("syntax_error.json5") + ":3:21: syntax error: "},
        {gbk_broken.toStdString(), 1, gbk_broken.toStdString() + ":1:41: syntax error: "},
        {undecodable.toStdString(), 1, undecodable.toStdString() + ": The script is neither UTF-8 nor GBK text"},
        {missing.toStdString(), 1, missing.toStdString() + ": cannot open the file: "},
        {fixture("duplicate_labels.json5"), 1,
         fixture("duplicate_labels.json5") +
             ": label 'a' stands on 2 objects: scripts[1], scripts[3]; a goto reaches only one of them\n" +
             fixture("duplicate_labels.json5") +
             ":3:45: scripts[0].events[0]: goto to the label 'nowhere', which no object bears\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Outcome run = check("'" + c.file + "'");
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.output.rfind(c.output, 0), 0u) << run.output;
    }
    // Empty branches play as written, but each is noted after the verdict.
    const QString branches = dir.filePath("empty_branches.json5");
    test::write_file(branches, "{scripts: [{type: 'sequence', attach: [], events: [\n"
                               "  {type: 'if', judge: 'j', do: [], else: []}]}]}");
    const Outcome noted = check("'" + branches.toStdString() + "'");
    EXPECT_EQ(noted.status, 0);
    const std::string file = branches.toStdString();
    // Each note points at its empty list.
    EXPECT_EQ(noted.output, file + ": ok\n" + file +
                                ":2:32: scripts[0].events[0]: note: 'do' is empty: it ends the script when taken "
                                "(inside a sequence, the sequence)\n" +
                                file +
                                ":2:42: scripts[0].events[0]: note: 'else' is empty: it ends the script when taken "
                                "(inside a sequence, the sequence)\n");

    // Read as GBK, since the bytes are not UTF-8.
    EXPECT_NE(check("'" + gbk_broken.toStdString() + "'").output.find("(read as GBK)"), std::string::npos);

    // One bad file among good ones fails the whole run, and every file is reported.
    const Outcome mixed =
        check("'" + fixture("gotos.json5") + "' '" + missing.toStdString() + "' '" + fixture("branches.json5") + "'");
    EXPECT_EQ(mixed.status, 1);
    EXPECT_NE(mixed.output.find(fixture("gotos.json5") + ": ok\n"), std::string::npos) << mixed.output;
    EXPECT_NE(mixed.output.find(fixture("branches.json5") + ": ok\n"), std::string::npos) << mixed.output;
}

// The first line of every WARNING and ERROR record.
std::vector<std::string> problem_records(test::CapturingSink& log) {
    std::vector<std::string> records;
    for (const std::string& line : log.lines()) {
        if (line.rfind("WARNING ", 0) == 0 || line.rfind("ERROR ", 0) == 0) {
            records.push_back(line.substr(0, line.find('\n')));
        }
    }
    return records;
}

TEST(ReprisaCheck, GivesThePlayersVerdictOnEveryFixture) {
    QStringList files;
    for (const char* folder : {REPRISA_TEST_DATA, REPRISA_TEST_DATA "/../../examples"}) {
        QDirIterator it(folder, {"*.json5"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            files << it.next();
        }
    }
    ASSERT_GE(files.size(), 14);
    int failing = 0;
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        auto log = test::capture_log();
        const ChainPtr played = parse_script_file(file);
        const std::vector<std::string> player_records = problem_records(*log);

        // The player logs exactly what the parser reports.
        DiagnosticList reported;
        ParseOptions options;
        options.sink = &reported;
        parse_script_file(file, options);
        log->clear();
        for (const Diagnostic& diagnostic : reported.items) {
            log_diagnostics().report(diagnostic);
        }
        EXPECT_EQ(problem_records(*log), player_records);

        // The checker reports the same diagnostics, then its own checks, and
        // fails the file exactly when the player would fail it.
        // The checker's reports also say where their object begins.
        const DiagnosticList checked = check_script_file(file);
        bool checker_error = false;
        std::size_t matched = 0;
        for (Diagnostic diagnostic : checked.items) {
            checker_error = checker_error || diagnostic.severity == Severity::error;
            if (matched < reported.items.size() && reported.items[matched].line == 0) {
                diagnostic.line = diagnostic.column = 0;
            }
            if (matched < reported.items.size() && diagnostic.to_string() == reported.items[matched].to_string()) {
                ++matched;
            }
        }
        EXPECT_EQ(matched, reported.items.size());
        EXPECT_EQ(checker_error, played->failed);
        failing += played->failed ? 1 : 0;
        const Outcome run = check("'" + file.toStdString() + "'");
        EXPECT_EQ(run.status, checked.has_problems() ? 1 : 0) << run.output;
    }
    EXPECT_GE(failing, 3); // the walk saw both verdicts
}

// Playback takes a repeated key's last value without a word; the checker
// notes each repeat where it stands, and the file is still clean.
TEST(ReprisaCheck, NotesAKeyThatStandsTwiceInOneMap) {
    QTemporaryDir dir;
    const std::string file = dir.filePath("twice.json5").toStdString();
    test::write_file(QString::fromStdString(file), "{scripts: [{type: 'custom', call: [], call: []}],\n"
                                                   " x: 1, x: 2}");
    const Outcome run = check("'" + file + "'");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, file + ": ok\n" + file +
                              ":1:45: scripts[0]: note: the key 'call' stands more than once in this map; only its "
                              "last value counts\n" +
                              file +
                              ":2:11: note: the key 'x' stands more than once in this map; only its last "
                              "value counts\n");
}

TEST(ReprisaCheck, DumpPrintsTheDocumentWithItsNumberKinds) {
    QTemporaryDir dir;
    const QString numbers = dir.filePath("numbers.json5");
    test::write_file(numbers, "// kinds as read\n{a: 1, b: 1.0, c: 5e2, d: 1e-7, e: NaN, f: +Infinity, g: -Infinity,"
                              " h: 0x10, i: 'Tab\\t中', j: [], k: {l: null, m: true}}");
    const Outcome run = check("--dump '" + numbers.toStdString() + "'");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, R"({
  "a": 1,
  "b": 1.0,
  "c": 500.0,
  "d": 1e-07,
  "e": NaN,
  "f": Infinity,
  "g": -Infinity,
  "h": 16,
  "i": "Tab\t中",
  "j": [],
  "k": {
    "l": null,
    "m": true
  }
}
)");

    const Outcome gbk = check("--dump '" + fixture("gbk_label.json5") + "'");
    EXPECT_EQ(gbk.status, 0);
    EXPECT_NE(gbk.output.find("\"label\": \"开始\""), std::string::npos) << gbk.output;

    // Only reads: a document that would not play still dumps.
    EXPECT_EQ(check("--dump '" + fixture("single_value.json5") + "'").output, "42\n");

    const Outcome broken = check("--dump '" + fixture("syntax_error.json5") + "'");
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.output.rfind(fixture("syntax_error.json5") + ":3:21: syntax error: ", 0), 0u) << broken.output;
}

// A name that no plugin registers fails the file where the name stands, as
// the player refuses it; without plugins in sight the names go unchecked, and
// the checker says so.
TEST(ReprisaCheck, ChecksPluginFunctionNamesAgainstThePluginsItSees) {
    QTemporaryDir dir;
    const QString plugins = dir.filePath("plugins");
    write_plugin(plugins, {"known"});
    const std::string file = dir.filePath("names.json5").toStdString();
    test::write_file(QString::fromStdString(file),
                     "{scripts: [\n"
                     "  {type: 'if', judge: 'no_such_judge', do: [], else: []},\n"
                     "  {type: 'custom', call: ['known', 'no_such_function']},\n"
                     "  {type: 'sequence', attach: ['known', 'no_such_attach'], events: []},\n"
                     "  {type: 'if', judge: 'known', do: [], else: []},\n"
                     "]}");
    const Outcome seen = run_checker(kChecker, "--plugins '" + plugins.toStdString() + "' '" + file + "'");
    EXPECT_EQ(seen.status, 1);
    EXPECT_EQ(lines_by_file(seen.output, {file})[file],
              (std::vector<std::string>{":2:23: scripts[0]: no plugin registers the function 'no_such_judge'",
                                        ":3:36: scripts[1]: no plugin registers the function 'no_such_function'",
                                        ":4:40: scripts[2]: no plugin registers the function 'no_such_attach'"}))
        << seen.output;

    // The same plugins beside a copy of the checker, as an installed or built
    // copy has them; then none beside it.
    const QString beside = dir.filePath("bin");
    QDir().mkpath(beside);
    ASSERT_TRUE(QFile::copy(QString::fromStdString(kChecker), beside + "/reprisa-check"));
    const std::string copy = (beside + "/reprisa-check").toStdString();
    write_plugin(beside + "/plugins", {"known"});
    EXPECT_EQ(run_checker(copy, "'" + file + "'").output, seen.output);
    QDir(beside + "/plugins").removeRecursively();
    const Outcome unseen = run_checker(copy, "'" + file + "'");
    EXPECT_EQ(unseen.status, 0);
    EXPECT_EQ(unseen.output.rfind(file + ": ok\n", 0), 0u) << unseen.output;
    EXPECT_TRUE(
        unseen.output.ends_with("\nnote: no plugins folder at '" + beside.toStdString() +
                                "/plugins'; plugin function names were not checked (--plugins DIR names one)\n"))
        << unseen.output;
}

TEST(ReprisaCheck, UsageErrorsExitWithTwo) {
    const std::string file = "'" + fixture("gotos.json5") + "'";
    for (const std::string& arguments : std::vector<std::string>{
             "", "--bogus " + file, "--dump", "--dump " + file + " " + file, "--plugins /nonexistent " + file}) {
        SCOPED_TRACE(arguments);
        const Outcome run = run_checker(kChecker, arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.output, "");
    }
    const Outcome help = check("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("--dump"), std::string::npos);
}

} // namespace
} // namespace reprisa
