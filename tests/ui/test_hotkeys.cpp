// The window's hotkeys on a real QApplication (offscreen): matching, the
// actions each state allows, assignment, swallowing, and launching runs.
#include "Event/ScriptEvent.h"
#include "Plugin/Manager.h"
#include "Recorder/globals.h"
#include "Util/Json5.h"
#include "Util/Paths.h"
#include "runner/WindowRunner.h"
#include "support/ModalUser.h"
#include "platform/fake/RecordingSynthesizer.h"
#include "support/TestSupport.h"
#include "support/WindowTest.h"
#include "ui/UIFunc.h"

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace reprisa;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

using test::CountingSynthesizer;

class Hotkeys : public test::WindowFixture {
protected:
    // The window with these hotkey texts in config.ini (start, record, stop).
    UIFunc& open(const QString& start = "f6", const QString& record = "f10", const QString& stop = "f9") {
        test::write_file(folder.filePath("config.ini"), "[Config]\nStartHotKey=" + start.toStdString() +
                                                            "\nStopHotKey=" + stop.toStdString() +
                                                            "\nRecordHotKey=" + record.toStdString() +
                                                            "\nLoopTimes=1\nPrecision=200\nTheme=Default\n");
        window = std::make_unique<UIFunc>(qApp, PlaybackTarget{synthesizer, 1920, 1080});
        window->show();
        return *window;
    }

    // "+name" presses a key, "-name" releases it; "middle", "middle up", "x1"
    // and "left" are mouse buttons.
    void input(const std::string& what) {
        if (what[0] == '+' || what[0] == '-') {
            window->on_record_event(ScriptEvent(Json{{"delay", 10},
                                                     {"event_type", "EK"},
                                                     {"action_type", what[0] == '+' ? "key down" : "key up"},
                                                     {"action", {65, what.substr(1), 0}}}));
            return;
        }
        const std::string type = what == "middle"      ? "mouse middle down"
                                 : what == "middle up" ? "mouse middle up"
                                 : what == "x1"        ? "mouse x1 down"
                                                       : "mouse left down";
        ScriptEvent event(Json{{"delay", 10}, {"event_type", "EM"}, {"action_type", type}, {"action", {0.5, 0.5}}});
        event.position_is_pair = true;
        window->on_record_event(event);
    }
    void inputs(const std::vector<std::string>& list) {
        for (const std::string& what : list) {
            input(what);
        }
    }

    // The record buffer as "name down" / "mouse middle up" lines.
    static std::vector<std::string> entries(const Json& record) {
        std::vector<std::string> result;
        for (const Json& entry : record) {
            const std::string type = entry["action_type"];
            if (entry["event_type"] == "EK") {
                result.push_back(entry["action"][1].get<std::string>() + (type == "key down" ? " down" : " up"));
            } else {
                result.push_back(type);
            }
        }
        return result;
    }
    Json saved_recording() const {
        const QString name = window->ui.choice_script->currentText();
        return json5::parse(test::read_file(folder.filePath("scripts/" + name)))["scripts"];
    }
    QString setting(const char* key) const {
        return QSettings(folder.filePath("config.ini"), QSettings::IniFormat).value(key).toString();
    }

    void wait_until(const std::function<bool()>& done) { ASSERT_TRUE(test::process_events_until(done)); }
    // Lets the current runner end and its signals arrive.
    void finish_run() {
        if (window->run().runner() != nullptr) {
            ASSERT_TRUE(window->run().runner()->wait(20000));
        }
        QApplication::processEvents();
    }
};

struct HotkeyCase {
    const char* name;
    const char* os;    // whose modifier names apply
    const char* start; // hotkey texts in config.ini
    const char* record;
    const char* stop;
    bool recording; // a recording runs before the inputs
    std::vector<std::string> inputs;
    State state;                       // afterwards
    std::vector<std::string> recorded; // the record buffer afterwards
    const char* texts;                 // "start|record|stop" afterwards
};

void PrintTo(const HotkeyCase& c, std::ostream* os) {
    *os << c.name;
}

class HotkeyTable : public Hotkeys, public ::testing::WithParamInterface<HotkeyCase> {};

TEST_P(HotkeyTable, MatchesActsAndSwallows) {
    const HotkeyCase& c = GetParam();
    recorder::key_combination_trigger = recorder::key_combination_trigger_for(c.os);
    UIFunc& w = open(c.start, c.record, c.stop);
    if (c.recording) {
        w.recording().start_or_finish();
    }
    inputs(c.inputs);
    EXPECT_EQ(w.state(), c.state);
    EXPECT_THAT(entries(w.recording().entries()), ElementsAreArray(c.recorded));
    EXPECT_EQ(
        (w.ui.hotkey_start->text() + "|" + w.ui.hotkey_record->text() + "|" + w.ui.hotkey_stop->text()).toStdString(),
        c.texts);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HotkeyTable,
    ::testing::Values(
        HotkeyCase{"DefaultsNeverReachTheRecording",
                   "Linux",
                   "f6",
                   "f10",
                   "f9",
                   true,
                   {"+a", "-a", "+f6", "-f6", "+f10", "-f10", "+b", "+f10", "-f10", "+c"},
                   RECORDING,
                   {"a down", "a up", "c down"},
                   "f6|f10|f9"},
        HotkeyCase{"ModifierOrderCounts",
                   "Linux",
                   "f6",
                   "shift+ctrl+a",
                   "f9",
                   false,
                   {"+ctrl", "+shift", "+a"},
                   IDLE,
                   {},
                   "f6|shift+ctrl+a|f9"},
        HotkeyCase{"CombinationStartsARecordingWithItsLastKey",
                   "Windows",
                   "f6",
                   "lcontrol+f7",
                   "f9",
                   false,
                   {"+f7", "-f7", "+lcontrol", "+f7", "-f7", "-lcontrol"},
                   RECORDING,
                   {"lcontrol up"},
                   "f6|lcontrol+f7|f9"},
        HotkeyCase{"CombinationLastKeyIsNotRecorded",
                   "Windows",
                   "lcontrol+f6",
                   "f10",
                   "f9",
                   true,
                   {"+lcontrol", "+f6", "-f6", "-lcontrol", "+f6", "-f6"},
                   RECORDING,
                   {"lcontrol down", "lcontrol up", "f6 down", "f6 up"},
                   "lcontrol+f6|f10|f9"},
        HotkeyCase{"AtMostThreeModifiers",
                   "Linux",
                   "f6",
                   "ctrl+shift+alt+a",
                   "f9",
                   false,
                   {"+ctrl", "+shift", "+alt", "+win", "+a", "-a"},
                   RECORDING,
                   {},
                   "f6|ctrl+shift+alt+a|f9"},
        HotkeyCase{"UpperCaseInConfigMatches",
                   "Linux",
                   "f6",
                   "F10",
                   "f9",
                   false,
                   {"+f10", "+F10"},
                   PAUSE_RECORDING,
                   {},
                   "f6|f10|f9"},
        HotkeyCase{"ModifierAloneNeverActsButIsSwallowed",
                   "Linux",
                   "f6",
                   "ctrl",
                   "f9",
                   true,
                   {"+ctrl", "-ctrl", "+a"},
                   RECORDING,
                   {"a down"},
                   "f6|ctrl|f9"},
        HotkeyCase{"MiddlePressIsTheHotkeyItsReleaseIsRecorded",
                   "Linux",
                   "middle",
                   "f10",
                   "f9",
                   true,
                   {"middle", "middle up", "x1", "left"},
                   RECORDING,
                   {"mouse middle up", "mouse x1 down", "mouse left down"},
                   "middle|f10|f9"},
        HotkeyCase{"TerminateKeepsAKeyItShares", "Linux", "f6", "f8", "f8", true, {"+a", "+f8"}, IDLE, {}, "f6|f10|f8"},
        HotkeyCase{"EmptyTextTakesTheDefault", "Linux", "f6", "", "f9", false, {"+f10"}, RECORDING, {}, "f6|f10|f9"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Hotkeys, AssignmentShowsThePartialCombinationAndSavesTheWhole) {
    UIFunc& w = open();
    recorder::key_combination_trigger = recorder::key_combination_trigger_for("Windows");
    w.ui.hotkey_record->click();
    EXPECT_EQ(w.state(), SETTING_HOT_KEYS);
    EXPECT_FALSE(w.ui.btrun->isEnabled());
    input("+lcontrol");
    EXPECT_EQ(w.ui.hotkey_record->text(), "lcontrol");
    input("+lshift");
    EXPECT_EQ(w.ui.hotkey_record->text(), "lcontrol+lshift");
    input("-lshift");
    EXPECT_EQ(w.ui.hotkey_record->text(), "lcontrol");
    input("-a"); // a release ends nothing
    input("left");
    EXPECT_EQ(w.state(), SETTING_HOT_KEYS);
    input("+f7");
    EXPECT_EQ(w.state(), IDLE);
    EXPECT_EQ(w.ui.hotkey_record->text(), "lcontrol+f7");
    w.settings().config()->sync();
    EXPECT_EQ(setting("Config/RecordHotKey"), "lcontrol+f7");
    // Acts afterwards, while F10 alone does nothing.
    input("-lcontrol");
    input("+f10");
    EXPECT_EQ(w.state(), IDLE);
    inputs({"+lcontrol", "+f7"});
    EXPECT_EQ(w.state(), RECORDING);
}

TEST_F(Hotkeys, AssignmentTakenByAnotherRoleKeepsTheOldKey) {
    // Every role's button, offered the key of each other role.
    const struct {
        const char* button;
        const char* key;
        const char* texts; // "start|record|stop" afterwards
    } cases[] = {
        {"record", "f6", "f6|f10|f9"}, {"record", "f9", "f6|f10|f9"}, {"start", "f10", "f6|f10|f9"},
        {"start", "f9", "f6|f10|f9"},  {"stop", "f6", "f6|f10|f9"},   {"stop", "f10", "f6|f10|f9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " offered " + c.key);
        UIFunc& w = open();
        QPushButton* button = std::string(c.button) == "start"    ? w.ui.hotkey_start
                              : std::string(c.button) == "record" ? w.ui.hotkey_record
                                                                  : w.ui.hotkey_stop;
        button->click();
        input(std::string("+") + c.key);
        EXPECT_EQ(w.state(), IDLE);
        EXPECT_EQ((w.ui.hotkey_start->text() + "|" + w.ui.hotkey_record->text() + "|" + w.ui.hotkey_stop->text())
                      .toStdString(),
                  c.texts);
        EXPECT_TRUE(w.hotkeys().held_modifiers().isEmpty());
        w.settings().config()->sync();
        EXPECT_EQ(setting("Config/StartHotKey"), "f6");
        EXPECT_EQ(setting("Config/RecordHotKey"), "f10");
        EXPECT_EQ(setting("Config/StopHotKey"), "f9");
        window.reset();
    }
    // The role keeps acting on its own key.
    UIFunc& w = open();
    w.ui.hotkey_record->click();
    input("+f6");
    input("+f10");
    EXPECT_EQ(w.state(), RECORDING);
}

// config.ini's hotkeys cannot leave a role, above all the terminate one,
// without its key: a name that is empty, unknown or another role's is warned
// about, and its role takes its default.
TEST_F(Hotkeys, ConfigIniHotkeysFallBackToTheirDefaults) {
    const struct {
        const char* name;
        const char* lines; // the hotkey lines of config.ini
        const char* texts; // "start|record|stop" afterwards
        const char* warning;
    } cases[] = {
        {"defaults", "StartHotKey=f6\nRecordHotKey=f10\nStopHotKey=f9", "f6|f10|f9", nullptr},
        {"missing keys", "", "f6|f10|f9", nullptr},
        {"upper case", "StopHotKey=F8", "f6|f10|f8", nullptr},
        {"a combination", "StartHotKey=shift+ctrl+a", "shift+ctrl+a|f10|f9", nullptr},
        {"empty stop", "StopHotKey=", "f6|f10|f9", "config.ini: StopHotKey is empty; the terminate hotkey is f9"},
        {"unknown stop", "StopHotKey=f99", "f6|f10|f9",
         "config.ini: StopHotKey 'f99' is no key's name; the terminate hotkey is f9"},
        {"unknown modifier", "RecordHotKey=hyper+f10", "f6|f10|f9",
         "config.ini: RecordHotKey 'hyper+f10' is no key's name; the record/pause hotkey is f10"},
        {"a broken combination", "StartHotKey=ctrl+", "f6|f10|f9",
         "config.ini: StartHotKey 'ctrl+' is no key's name; the launch/pause hotkey is f6"},
        {"launch takes the stop key", "StartHotKey=f9", "f6|f10|f9",
         "config.ini: StartHotKey 'f9' is already the terminate hotkey; the launch/pause hotkey is f6"},
        {"record takes the stop key", "RecordHotKey=f9", "f6|f10|f9",
         "config.ini: RecordHotKey 'f9' is already the terminate hotkey; the record/pause hotkey is f10"},
        {"record takes the launch key", "StartHotKey=f7\nRecordHotKey=f7", "f7|f10|f9",
         "config.ini: RecordHotKey 'f7' is already the launch/pause hotkey; the record/pause hotkey is f10"},
        {"stop takes the launch key", "StartHotKey=f6\nStopHotKey=f6", "|f10|f6",
         "config.ini: StartHotKey 'f6' is already the terminate hotkey; the launch/pause hotkey cannot fall back "
         "to f6, the terminate hotkey, and is unset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log->clear();
        test::write_file(folder.filePath("config.ini"), std::string("[Config]\n") + c.lines + "\nLoopTimes=1\n");
        window = std::make_unique<UIFunc>(qApp, PlaybackTarget{synthesizer, 1920, 1080});
        UIFunc& w = *window;
        EXPECT_EQ((w.ui.hotkey_start->text() + "|" + w.ui.hotkey_record->text() + "|" + w.ui.hotkey_stop->text())
                      .toStdString(),
                  c.texts);
        const auto warnings = log->lines_starting("WARNING config.ini");
        if (c.warning == nullptr) {
            EXPECT_TRUE(warnings.empty()) << warnings.front();
        } else {
            EXPECT_THAT(warnings, ElementsAre(std::string("WARNING ") + c.warning));
            EXPECT_TRUE(w.ui.textlog->toPlainText().contains(c.warning));
        }
        // The terminate key ends a recording, whatever the file said.
        w.recording().start_or_finish();
        input("+" + w.ui.hotkey_stop->text().toStdString());
        EXPECT_EQ(w.state(), IDLE);
        window.reset();
    }
}

TEST_F(Hotkeys, MiddleButtonCanBeAssigned) {
    UIFunc& w = open();
    w.ui.hotkey_stop->click();
    input("middle");
    EXPECT_EQ(w.ui.hotkey_stop->text(), "middle");
    w.settings().config()->sync();
    EXPECT_EQ(setting("Config/StopHotKey"), "middle");
}

TEST_F(Hotkeys, TerminateEndsAndSavesARecordingWithoutItsKey) {
    UIFunc& w = open();
    inputs({"+f10", "-f10", "+a", "-a", "+f10", "+b", "+f10", "-f10", "+c", "-c", "+f9", "-f9"});
    EXPECT_EQ(w.state(), IDLE);
    EXPECT_THAT(entries(saved_recording()), ElementsAre("a down", "a up", "c down", "c up"));
    EXPECT_TRUE(log->contains("DEBUG f10 host start record"));
    EXPECT_TRUE(log->contains("DEBUG f10 host pause record"));
    EXPECT_TRUE(log->contains("DEBUG f10 host resume record"));
    EXPECT_TRUE(log->contains("DEBUG f9 host stop record"));
}

TEST_F(Hotkeys, LaunchPausesResumesAndTerminatesARun) {
    test::write_file(folder.filePath("scripts/demo.json5"),
                     R"({"scripts": [
                         {"type": "event", "delay": 0, "event_type": "EK", "action_type": "key down", "action": [0, "a", 0]},
                         {"type": "event", "delay": 30000, "event_type": "EK", "action_type": "key down", "action": [0, "b", 0]},
                         {"type": "event", "delay": 0, "event_type": "EK", "action_type": "key down", "action": [0, "c", 0]}]})");
    UIFunc& w = open();
    input("+f6");
    EXPECT_EQ(w.state(), RUNNING);
    wait_until([&] { return synthesizer->count >= 1; });
    input("+f6");
    EXPECT_EQ(w.state(), PAUSE_RUNNING);
    EXPECT_TRUE(w.run().runner()->eventPause);
    EXPECT_TRUE(log->contains("INFO Script pause"));
    input("+f6");
    EXPECT_EQ(w.state(), RUNNING);
    EXPECT_TRUE(log->contains("INFO Script resume"));
    // The resume cut b's delay short: b and c play and the run ends by itself.
    finish_run();
    EXPECT_EQ(w.state(), IDLE);
    EXPECT_THAT(synthesizer->calls, ElementsAre("key a down", "key b down", "key c down", "release all"));
    EXPECT_EQ(w.ui.tnumrd->text(), "finished");

    // Again, and terminate during b's delay.
    synthesizer->calls.clear();
    synthesizer->count = 0;
    input("+f6");
    wait_until([&] { return synthesizer->count >= 1; });
    input("+f9");
    EXPECT_EQ(w.state(), IDLE);
    EXPECT_EQ(w.ui.tnumrd->text(), "broken");
    EXPECT_TRUE(w.run().runner()->stopping);
    finish_run();
    EXPECT_THAT(synthesizer->calls, ElementsAre("key a down", "key b down", "release all"));
    EXPECT_TRUE(log->contains("DEBUG f9 host stop"));
}

TEST_F(Hotkeys, AStoppedRunNeverEndsANewerOne) {
    test::write_file(folder.filePath("scripts/long.json5"),
                     R"({"scripts": [
                         {"type": "event", "delay": 0, "event_type": "EK", "action_type": "key down", "action": [0, "a", 0]},
                         {"type": "event", "delay": 30000, "event_type": "EK", "action_type": "key down", "action": [0, "b", 0]}]})");
    UIFunc& w = open();
    input("+f6");
    wait_until([&] { return synthesizer->count >= 1; });
    input("+f9");
    // The stopped run has ended and its end signals wait in the queue; the
    // next launch comes before the window has seen them.
    ASSERT_TRUE(w.run().runner()->wait(20000));
    input("+f6");
    WindowRunner* newer = w.run().runner();
    wait_until([&] { return synthesizer->count >= 4; }); // a, b, release all, a
    QApplication::processEvents();
    EXPECT_EQ(w.state(), RUNNING);
    EXPECT_FALSE(newer->stopping);
    EXPECT_EQ(w.ui.tnumrd->text(), "long.json5 running..... Looptimes [1/1] (speed 1x)");
    input("+f9");
    finish_run();
    EXPECT_EQ(w.state(), IDLE);
}

TEST_F(Hotkeys, TerminateEndsAPluginThatNeverReturnsAndTheNextRunCallsItInFull) {
    test::write_file(folder.filePath("plugins/spin/manifest.json5"),
                     R"({name: "spin", version: "1", entry: "spin.lua", plugin_class: "Spin"})");
    test::write_file(folder.filePath("plugins/spin/spin.lua"), R"(
        local Spin = PluginInterface:extend()
        local calls = 0
        function Spin:register_functions()
            return {first_spins = function(node)
                calls = calls + 1
                if calls == 1 then
                    print("spinning")
                    while true do end
                end
                local sum = 0
                for i = 1, 100000 do sum = sum + 1 end
                return sum == 100000
            end}
        end
        return {Spin = Spin})");
    test::write_file(folder.filePath("scripts/spin.json5"),
                     R"({"scripts": [
                         {"type": "event", "delay": 0, "event_type": "EK", "action_type": "key down", "action": [0, "a", 0]},
                         {"type": "if", "judge": "first_spins",
                          "do": [{"type": "event", "delay": 0, "event_type": "EK", "action_type": "key down", "action": [0, "b", 0]}],
                          "else": [{"type": "event", "delay": 0, "event_type": "EK", "action_type": "key down", "action": [0, "c", 0]}]}]})");
    UIFunc& w = open();
    input("+f6");
    wait_until([&] { return log->contains("INFO spinning"); });
    input("+f9");
    finish_run();
    EXPECT_EQ(w.state(), IDLE);
    EXPECT_THAT(synthesizer->calls, ElementsAre("key a down", "release all"));
    EXPECT_TRUE(log->contains("Plugin function 'first_spins' stopped"));

    // The stop that ended the first run is no stop of the next one.
    synthesizer->calls.clear();
    input("+f6");
    finish_run();
    EXPECT_THAT(synthesizer->calls, ElementsAre("key a down", "key b down", "release all"));
}

TEST_F(Hotkeys, HeldLaunchKeyAlternatesPauseAndResume) {
    test::write_file(folder.filePath("scripts/long.json5"),
                     R"({"scripts": [
                         {"type": "event", "delay": 30000, "event_type": "EK", "action_type": "key down", "action": [0, "b", 0]}]})");
    UIFunc& w = open();
    inputs({"+f6", "+f6", "+f6", "+f6"});
    EXPECT_EQ(w.state(), PAUSE_RUNNING);
    input("+f9");
    finish_run();
    EXPECT_EQ(w.state(), IDLE);
}

TEST_F(Hotkeys, FileButtonRenamesAndTheListFollows) {
    test::write_file(folder.filePath("scripts/demo.json5"), "{}");
    UIFunc& w = open();
    test::ModalUser user;
    user.typed = "renamed";
    bool renamed = false;
    user.other = [&](QWidget* dialog) {
        if (!renamed) {
            renamed = true;
            // Clicked from the event loop, so this answer can return first.
            QTimer::singleShot(0, dialog->findChild<QPushButton*>("rename"), &QPushButton::click);
        } else {
            dialog->close();
        }
    };
    w.ui.bt_open_script_files->click();
    ASSERT_EQ(user.messages.size(), 1);
    EXPECT_TRUE(user.messages.front().startsWith("Script renamed: ")) << user.messages.front().toStdString();
    EXPECT_EQ(w.ui.choice_script->currentText(), "renamed.json5");
    EXPECT_TRUE(w.ui.btrun->isEnabled());
    EXPECT_TRUE(w.ui.hotkey_start->isEnabled());
    w.settings().config()->sync();
    EXPECT_EQ(setting("Config/Script"), "renamed.json5");
}

} // namespace
