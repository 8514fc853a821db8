// What a recording becomes: entries, documents, names, and the all-or-nothing
// file writer under them.
#include "Recorder/RecordJournal.h"
#include "Recorder/RecordScript.h"
#include "Util/AtomicFile.h"
#include "Util/Json5.h"
#include "Util/Log.h"
#include "script/FractionText.h"
#include "platform/fake/FakeDesktopView.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace reprisa;
using namespace reprisa::recorder;

namespace {

ScriptEvent mouse(double x, double y, std::int64_t delay = 250, const std::string& action = "mouse left down") {
    ScriptEvent event(Json{{"delay", delay}, {"event_type", "EM"}, {"action_type", action}, {"action", {x, y}}});
    event.position_is_pair = true;
    return event;
}

TEST(RecordEntry, FractionTextsHaveSixDecimalsAndPlayOnTheRecordedPixel) {
    const struct {
        double fraction;
        const char* text;
    } cases[] = {
        {0.5, "0.5%"},
        {0.0, "0.0%"},
        {1.0, "1.0%"},
        {1300.0 / 1920.0, "0.677084%"}, // 0.677083 would play on 1299
        {1.0 / 3.0, "0.333334%"},
        {1.0 / 1920.0, "0.000521%"}, // never in exponent form, which would not play
        {123.0 / 1920.0, "0.064063%"},
        {0.1 + 0.2, "0.3%"}, // the last bit of a sum that came out even is no reason to go up
        {0.677, "0.677%"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fraction_text(c.fraction), c.text) << c.fraction;
    }
    // Every pixel of these sides, recorded as its fraction, plays on itself.
    for (const int side : {600, 1080, 1366, 1920, 2160, 3840, 7680, 65535, 100000}) {
        int wrong = 0;
        for (int pixel = 0; pixel <= side; ++pixel) {
            const std::string text = fraction_text(static_cast<double>(pixel) / side);
            const auto fraction = parse_fraction_text(text);
            const std::size_t point = text.find('.');
            if (!fraction || text.size() - point - 2 > 6 || fraction_to_pixel(*fraction, side) != pixel) {
                ADD_FAILURE() << "pixel " << pixel << " of " << side << " recorded as " << text;
                if (++wrong == 5) {
                    break;
                }
            }
        }
    }
}

TEST(RecordEntry, KeysInOrderAndPositionsAsTextsOnTheEventItself) {
    ScriptEvent event = mouse(0.5, 0.5);
    const Json entry = to_record_entry(event, false);
    EXPECT_EQ(entry.dump(), R"({"delay":250,"event_type":"EM","action_type":"mouse left down",)"
                            R"("action":["0.5%","0.5%"],"type":"event"})");
    EXPECT_EQ(event.to_string(), "mouse left down at ['0.5%', '0.5%'] after 250ms") << "no screen measured here";

    // Several monitors: the recorder's pixels stay.
    ScriptEvent pixels = mouse(2500, 300);
    EXPECT_EQ(to_record_entry(pixels, true)["action"], Json::array({2500.0, 300.0}));

    // Keys keep their triple.
    ScriptEvent key(Json{{"delay", 0}, {"event_type", "EK"}, {"action_type", "key down"}, {"action", {65, "a", 0}}});
    EXPECT_EQ(to_record_entry(key, false).dump(),
              R"({"delay":0,"event_type":"EK","action_type":"key down","action":[65,"a",0],"type":"event"})");
}

// Stretches in one window become sequences relative to it; a window that
// moved, another window, or none starts a new stretch.
TEST(RecordEntry, StretchesMadeInOneWindowBecomeRelativeSequences) {
    const auto entry = [](int n) { return Json{{"delay", n}, {"type", "event"}}; };
    const auto at = [](std::uint64_t id, const std::string& title, int x, int y) {
        WindowInfo window;
        window.id = id;
        window.title = title;
        window.class_name = id == 1 ? "Editor" : "";
        window.x = x;
        window.y = y;
        return std::optional<WindowInfo>(window);
    };
    const Json record = Json::array({entry(0), entry(1), entry(2), entry(3), entry(4), entry(5), entry(6)});
    const Json grouped =
        group_by_window(record, {std::nullopt, at(1, "Notes", 10, 20), at(1, "Notes", 10, 20), at(1, "Notes", 50, 20),
                                 at(2, "", 0, 0), at(3, "Term", 0, 0), at(3, "Term", 0, 0)});
    EXPECT_EQ(grouped, Json::parse(R"([
        {"delay": 0, "type": "event"},
        {"type": "sequence", "attach": ["relative_to_window"], "window": "Notes", "class": "Editor", "origin": [10, 20],
         "events": [{"delay": 1, "type": "event"}, {"delay": 2, "type": "event"}]},
        {"type": "sequence", "attach": ["relative_to_window"], "window": "Notes", "class": "Editor", "origin": [50, 20],
         "events": [{"delay": 3, "type": "event"}]},
        {"delay": 4, "type": "event"},
        {"type": "sequence", "attach": ["relative_to_window"], "window": "Term", "origin": [0, 0],
         "events": [{"delay": 5, "type": "event"}, {"delay": 6, "type": "event"}]}
    ])"))
        << grouped.dump();
}

TEST(RecordEntry, AnEventsWindowIsTheActiveOneOrTheOneUnderThePointer) {
    test::FakeDesktopView desktop;
    WindowInfo left;
    left.id = 1;
    left.width = left.height = 100;
    WindowInfo right = left;
    right.id = 2;
    right.x = 200;
    desktop.listed_windows = {left, right};
    desktop.active_id = 1;
    const auto mouse = [](Json x, Json y) {
        return Json{{"event_type", "EM"}, {"action_type", "mouse left down"}, {"action", {x, y}}};
    };
    const Json key = {{"event_type", "EK"}, {"action_type", "key down"}, {"action", {65, "a", 0}}};
    const auto window_id = [&](const Json& entry) {
        const auto window = window_of_entry(desktop, entry, 1000, 500);
        return window ? window->id : 0u;
    };
    EXPECT_EQ(window_id(key), 1u) << "a key goes to the active window";
    EXPECT_EQ(window_id(mouse(50, 50)), 1u);
    EXPECT_EQ(window_id(mouse("0.25%", "0.1%")), 2u) << "a click outside the active window, as fraction texts";
    EXPECT_EQ(window_id(mouse(150, 50)), 0u) << "on the desktop";
    desktop.windows_seen = false;
    EXPECT_EQ(window_id(key), 0u);
}

TEST(RecordEntry, DocumentReadsBackAsTheBuffer) {
    Json record = Json::array();
    for (ScriptEvent event : {mouse(0.25, 0.75), mouse(1.0 / 3.0, 0.0, 17, "mouse left up")}) {
        record.push_back(to_record_entry(event, false));
    }
    record.push_back(Json{
        {"delay", 5}, {"event_type", "EK"}, {"action_type", "key down"}, {"action", {0, "中", 0}}, {"type", "event"}});
    const std::string text = record_document(record);
    EXPECT_NE(text.find("中"), std::string::npos) << "non-ASCII is written as itself";
    EXPECT_NE(text.find("\n  \"scripts\""), std::string::npos) << "two spaces per level";
    EXPECT_EQ(json5::parse(text), (Json{{"scripts", record}}));
    EXPECT_EQ(json5::parse(record_document(Json::array())), (Json{{"scripts", Json::array()}}));
}

// Whatever bytes a window or a key name holds, the document can be written,
// with each ill-formed sequence as U+FFFD.
TEST(RecordEntry, TextThatIsNotUtf8IsMadeValidBeforeItEntersAScript) {
    ScriptEvent key(Json{{"delay", 5}, {"event_type", "EK"}, {"action_type", "key down"}, {"action", {0, "k\xff", 0}}});
    const Json record = Json::array({to_record_entry(key, false)});
    EXPECT_EQ(record[0]["action"][1], "k\uFFFD");
    WindowInfo window;
    window.id = 7;
    window.title = "Bad \xfe title";
    window.class_name = "Class\xc3";
    const std::string text = record_document(group_by_window(record, {window}));
    const Json sequence = json5::parse(text)["scripts"][0];
    EXPECT_EQ(sequence["window"], "Bad \uFFFD title");
    EXPECT_EQ(sequence["class"], "Class\uFFFD");
    // A buffer made elsewhere, keys included.
    const Json raw = Json::array({Json{{"window\xff", "x\xe4\xb8"}}});
    EXPECT_EQ(json5::parse(record_document(raw))["scripts"], (Json::array({Json{{"window\uFFFD", "x\uFFFD"}}})));
}

// The journal is a whole document after every entry, so a crash or a kill at
// any point leaves every entry added so far readable.
TEST(RecordJournal, IsAWholeDocumentAfterEveryEntry) {
    QTemporaryDir folder;
    QString path;
    Json record = Json::array();
    {
        RecordJournal journal(folder.path());
        path = journal.path();
        EXPECT_TRUE(QFileInfo(path).fileName().startsWith("reprisa-record-"));
        EXPECT_EQ(json5::parse(test::read_file(path)), (Json{{"scripts", Json::array()}}));
        for (ScriptEvent event : {mouse(0.25, 0.75), mouse(0.5, 0.5, 17, "mouse left up")}) {
            record.push_back(to_record_entry(event, false));
            journal.add(record.back());
            journal.sync();
            EXPECT_EQ(json5::parse(test::read_file(path)), (Json{{"scripts", record}}));
        }
    }
    // Entries saved nowhere else outlive the journal's owner; remove() or an
    // empty journal leaves nothing.
    EXPECT_EQ(json5::parse(test::read_file(path)), (Json{{"scripts", record}}));
    QFile::remove(path);
    {
        RecordJournal empty(folder.path());
        path = empty.path();
    }
    EXPECT_FALSE(QFile::exists(path));
    RecordJournal removed(folder.path());
    removed.add(record[0]);
    removed.remove();
    EXPECT_FALSE(QFile::exists(removed.path()));
}

TEST(NewScriptName, MinuteThenSecondsThenCounter) {
    const QDateTime now(QDate(2026, 3, 15), QTime(9, 42, 13));
    QSet<QString> taken;
    const auto next = [&] {
        const QString name = new_script_name(now, [&](const QString& n) { return taken.contains(n); });
        taken.insert(name);
        return name;
    };
    EXPECT_EQ(next(), "0315_0942.json5");
    EXPECT_EQ(next(), "0315_094213.json5");
    EXPECT_EQ(next(), "0315_094213_2.json5");
    EXPECT_EQ(next(), "0315_094213_3.json5");
    EXPECT_EQ(new_script_name(QDateTime(QDate(2026, 12, 1), QTime(23, 5, 0)), [](const QString&) { return false; }),
              "1201_2305.json5");
}

class AtomicWrite : public ::testing::Test {
protected:
    QTemporaryDir folder;
    QString path(const QString& name) const { return folder.filePath(name); }
    QStringList entries() const {
        return QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }
};

TEST_F(AtomicWrite, WritesTheWholeFileAndNothingElse) {
    write_new_file(path("a.json5"), "hello");
    EXPECT_EQ(test::read_file(path("a.json5")), "hello");
    EXPECT_EQ(entries(), QStringList{"a.json5"});
}

TEST_F(AtomicWrite, NeverReplacesAnExistingFile) {
    test::write_file(path("a.json5"), "precious");
    try {
        write_new_file(path("a.json5"), "new");
        FAIL() << "a taken name was replaced";
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find("Cannot write '" + path("a.json5").toStdString() + "': File exists"),
                  std::string::npos)
            << error.what();
    }
    EXPECT_EQ(test::read_file(path("a.json5")), "precious");
    EXPECT_EQ(entries(), QStringList{"a.json5"}) << "the temporary file is removed";
}

TEST_F(AtomicWrite, MissingFolderNamesThePathAndTheReason) {
    const QString target = path("gone/a.json5");
    try {
        write_new_file(target, "x");
        FAIL();
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find("'" + target.toStdString() + "': No such file or directory"),
                  std::string::npos)
            << error.what();
    }
}

TEST_F(AtomicWrite, KilledBetweenTemporaryFileAndMoveLeavesNoScript) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        set_before_move_hook([](const QString&) { ::raise(SIGKILL); });
        write_new_file(path("a.json5"), std::string(1 << 20, 'x'));
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_FALSE(QFileInfo::exists(path("a.json5")));
    // What is left is a hidden temporary that no script list shows.
    for (const QString& name : entries()) {
        EXPECT_TRUE(name.startsWith(".a.json5.") && name.endsWith(".tmp")) << name.toStdString();
    }
}

TEST_F(AtomicWrite, RenameRefusesATakenName) {
    test::write_file(path("a.txt"), "a");
    test::write_file(path("b.txt"), "b");
    EXPECT_THROW(rename_no_replace(path("a.txt"), path("b.txt")), Error);
    EXPECT_EQ(test::read_file(path("b.txt")), "b");
    rename_no_replace(path("a.txt"), path("c.txt"));
    EXPECT_EQ(entries(), (QStringList{"b.txt", "c.txt"}));
}

TEST_F(AtomicWrite, SaveRecordingTakesTheNextFreeName) {
    const QDateTime now(QDate(2026, 3, 15), QTime(9, 42, 13));
    Json record = Json::array({Json{
        {"delay", 1}, {"event_type", "EK"}, {"action_type", "key up"}, {"action", {65, "a", 0}}, {"type", "event"}}});
    EXPECT_EQ(save_recording(folder.path(), record, now), path("0315_0942.json5"));
    EXPECT_EQ(save_recording(folder.path(), record, now), path("0315_094213.json5"));
    EXPECT_EQ(save_recording(folder.path(), Json::array(), now), path("0315_094213_2.json5"));
    EXPECT_EQ(json5::parse(test::read_file(path("0315_094213.json5")))["scripts"], record);
}

} // namespace
