// The window as people use it (offscreen, a real QApplication): failures and
// stops shown, safe hotkey assignment, nothing lost without asking.
#include "Event/ScriptEvent.h"
#include "Recorder/Recorder.h"
#include "Recorder/globals.h"
#include "Util/Json5.h"
#include "Util/Paths.h"
#include "runner/WindowRunner.h"
#include "support/ModalUser.h"
#include "support/TestSupport.h"
#include "support/WindowTest.h"
#include "ui/UIFunc.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QPushButton>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QComboBox>
#include <QRegularExpression>
#include <QSpinBox>
#include <QDir>
#include <QElapsedTimer>
#include <QStatusBar>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <thread>

using namespace reprisa;
using test::key_event;

namespace {

// The contrast ratio of two colours, by their relative luminance.
double contrast(QColor a, QColor b) {
    const auto luminance = [](QColor c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double x = luminance(a);
    const double y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The strongest contrast in `area` of the image against its commonest colour.
double strongest_contrast(const QImage& image, QRect area) {
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    QRgb background = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        best = std::max(best, contrast(QColor(background), QColor(it.key())));
    }
    return best;
}

// How wide the drawing in `area` is on each of its rows that holds any:
// pixels that stand out (contrast 2) from the area's commonest colour.
std::vector<int> ink_widths(const QImage& image, QRect area) {
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    const QColor background(std::max_element(counts.keyValueBegin(), counts.keyValueEnd(), [](auto a, auto b) {
                                return a.second < b.second;
                            })->first);
    std::vector<int> widths;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int left = area.right() + 1;
        int right = area.left() - 1;
        for (int x = area.left(); x <= area.right(); ++x) {
            if (contrast(image.pixelColor(x, y), background) >= 2.0) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        if (right >= left) {
            widths.push_back(right - left + 1);
        }
    }
    return widths;
}

// An arrow narrows toward its point: the drawing's top row is narrower than
// its bottom one (pointing up) or wider (pointing down). A flat bar is neither.
enum class Points { up, down };
::testing::AssertionResult is_arrow(const QImage& image, QRect area, Points points) {
    const std::vector<int> widths = ink_widths(image, area);
    if (widths.size() < 3) {
        return ::testing::AssertionFailure() << "no arrow drawn: " << widths.size() << " rows";
    }
    const int narrowing = points == Points::up ? widths.back() - widths.front() : widths.front() - widths.back();
    if (narrowing < 3) {
        return ::testing::AssertionFailure() << "rows " << widths.front() << " to " << widths.back() << " wide";
    }
    return ::testing::AssertionSuccess();
}

// A disabled control stands out clearly less than the same control enabled,
// by lightness alone, not only by its hue.
::testing::AssertionResult looks_disabled(const QImage& enabled, const QImage& disabled) {
    const double on = strongest_contrast(enabled, enabled.rect());
    const double off = strongest_contrast(disabled, disabled.rect());
    if (on < off * 1.3) {
        return ::testing::AssertionFailure() << "contrast " << on << " enabled, " << off << " disabled";
    }
    return ::testing::AssertionSuccess();
}

class WindowUse : public test::WindowFixture {
protected:
    UIFunc& open(const std::string& ini = "[Config]\nStartHotKey=f6\nStopHotKey=f9\nRecordHotKey=f10\n") {
        test::write_file(folder.filePath("config.ini"), ini);
        window = std::make_unique<UIFunc>(qApp, PlaybackTarget{synthesizer, 1920, 1080},
                                          std::make_shared<recorder::RecorderFront>(listener));
        window->show();
        return *window;
    }

    // The listener of the next window's recorder front; none by default.
    std::shared_ptr<InputListener> listener;
    // "+name" presses a key, "-name" releases it, as the listener reports them.
    void key(const std::string& what) {
        window->on_record_event(ScriptEvent(Json{{"delay", 10},
                                                 {"event_type", "EK"},
                                                 {"action_type", what[0] == '+' ? "key down" : "key up"},
                                                 {"action", {65, what.substr(1), 0}}}));
    }
    void wait_until(const std::function<bool()>& done) { ASSERT_TRUE(test::process_events_until(done)); }
    void finish_run() {
        ASSERT_NE(window->run().runner(), nullptr);
        ASSERT_TRUE(window->run().runner()->wait(20000));
        QApplication::processEvents();
    }
    QString setting(const char* name) const {
        return QSettings(folder.filePath("config.ini"), QSettings::IniFormat).value(name).toString();
    }
};

// How a run ends, as the status line and the log view tell it.
TEST_F(WindowUse, EveryEndOfARunShowsInTheStatusLine) {
    const struct {
        const char* name;
        std::string script;
        int runs;
        bool stop_in_last_delay; // F9 while the pass's last event waits its delay
        const char* status;
        const char* in_log_view;
    } cases[] = {
        {"plays", test::scripts(key_event("a")), 2, false, "finished", "key a down"},
        {"syntax error", "{scripts: [\n  {type: \"event\",, delay: 0},\n]}", 1, false, WindowRunner::kParseFailedText,
         ":2:18: syntax error: "},
        // A script that cannot be read ends the run at once, until stopped too.
        {"syntax error, until stopped", "{scripts: [", 0, false, WindowRunner::kParseFailedText, "syntax error: "},
        // A function that no plugin registers is refused before anything plays.
        {"unknown judge, until stopped",
         "{scripts: [{type: 'if', judge: 'no_such_judge', do: [], else: []}, " + key_event("a") + "]}", 0, false,
         WindowRunner::kParseFailedText, "s.json5:1:32: scripts[0]: no plugin registers the function 'no_such_judge'"},
        {"a node fails", test::scripts(R"({"type": "sequence", "events": []})"), 1, false, WindowRunner::kRunFailedText,
         ""},
        {"stopped before the last event of pass 1 of 3", test::scripts(key_event("a") + "," + key_event("b", 30000)), 3,
         true, "broken", "key b down"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::write_file(folder.filePath("scripts/s.json5"), c.script);
        UIFunc& w = open("[Config]\nLoopTimes=" + std::to_string(c.runs) + "\n");
        synthesizer->count = 0;
        key("+f6");
        if (c.stop_in_last_delay) {
            wait_until([&] { return w.ui.textlog->toPlainText().contains("key b down"); });
            key("+f9");
        }
        finish_run();
        EXPECT_EQ(w.state(), IDLE);
        EXPECT_EQ(w.ui.tnumrd->text(), c.status);
        EXPECT_TRUE(w.ui.textlog->toPlainText().contains(c.in_log_view)) << w.ui.textlog->toPlainText().toStdString();
        window.reset();
    }
}

TEST_F(WindowUse, PausedRunSaysSoUntilResumed) {
    test::write_file(folder.filePath("scripts/p.json5"),
                     test::scripts(key_event("a") + "," + key_event("b", 30000) + "," + key_event("c", 30000)));
    UIFunc& w = open();
    key("+f6");
    wait_until([&] { return synthesizer->count >= 1 && w.ui.tnumrd->text().contains("Looptimes"); });
    const QString running = w.ui.tnumrd->text();
    key("+f6");
    EXPECT_EQ(w.state(), PAUSE_RUNNING);
    EXPECT_EQ(w.ui.tnumrd->text(), "[paused] " + running);
    key("+f6");
    EXPECT_EQ(w.ui.tnumrd->text(), running);
    key("+f9");
    finish_run();
    EXPECT_EQ(w.ui.tnumrd->text(), "broken");
}

// Assigning a hotkey: the button prompts, Escape and a second click cancel, a
// key in use is refused with its role named; the old key stays in every case.
TEST_F(WindowUse, HotkeyAssignmentKeepsTheOldKeyUnlessANewOneIsTaken) {
    const struct {
        const char* name;
        std::vector<std::string> keys; // after the click on the record hotkey's button
        bool click_again;
        const char* record_hotkey;
        const char* message; // in the status line; empty: none
    } cases[] = {
        {"new key", {"+f7"}, false, "f7", ""},
        {"escape cancels", {"+esc"}, false, "f10", ""},
        {"escape as Windows names it", {"+escape"}, false, "f10", ""},
        {"escape after a modifier", {"+ctrl", "+esc", "-ctrl"}, false, "f10", ""},
        {"second click cancels", {}, true, "f10", ""},
        {"key in use", {"+f6"}, false, "f10", "f6 is already the hotkey of Launch/Pause"},
        {"combination", {"+ctrl", "+f8"}, false, "ctrl+f8", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UIFunc& w = open();
        w.ui.hotkey_record->click();
        EXPECT_EQ(w.state(), SETTING_HOT_KEYS);
        EXPECT_EQ(w.ui.hotkey_record->text(), "press a key (Esc cancels)");
        // The waiting button stays clickable; the settings still work.
        EXPECT_TRUE(w.ui.hotkey_record->isEnabled());
        EXPECT_TRUE(w.ui.stimes->isEnabled());
        w.ui.stimes->setValue(4);
        for (const std::string& k : c.keys) {
            key(k);
        }
        if (c.click_again) {
            w.ui.hotkey_record->click();
        }
        EXPECT_EQ(w.state(), IDLE);
        EXPECT_EQ(w.ui.hotkey_record->text(), c.record_hotkey);
        EXPECT_EQ(w.ui.tnumrd->text().toStdString().find(c.message) != std::string::npos, true)
            << w.ui.tnumrd->text().toStdString();
        w.settings().config()->sync();
        // Never the prompt, also when a setting was written meanwhile.
        EXPECT_EQ(setting("Config/RecordHotKey"), c.record_hotkey);
        key("-ctrl");
        window.reset();
    }
}

TEST_F(WindowUse, HotkeysAndRunCountReadSafelyFromConfig) {
    const struct {
        const char* ini;
        const char* record_hotkey;
        int runs;
    } cases[] = {
        {"[Config]\nRecordHotKey=F10\nLoopTimes=-7\n", "f10", 1},
        {"[Config]\nRecordHotKey=Ctrl+F8\nLoopTimes=100000\n", "ctrl+f8", 1},
        {"[Config]\nLoopTimes=0\n", "f10", 0},
        {"[Config]\nLoopTimes=99999\n", "f10", 99999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        UIFunc& w = open(c.ini);
        EXPECT_EQ(w.ui.hotkey_record->text(), c.record_hotkey);
        EXPECT_EQ(w.ui.stimes->value(), c.runs);
        window.reset();
    }
    UIFunc& w = open("[Config]\nRecordHotKey=F10\nLoopTimes=0\n");
    EXPECT_EQ(w.ui.stimes->text(), "until stopped");
    key("+f10");
    EXPECT_EQ(w.state(), RECORDING);
}

// Closing during a recording asks; each answer does what it says.
namespace {

class FollowingListener : public InputListener {
public:
    explicit FollowingListener(bool approximate) : approximate_(approximate) {}
    void start_mouse(MouseCallbacks) override {}
    void start_keyboard(KeyboardCallbacks) override {}
    bool positions_approximate() const override { return approximate_; }

private:
    bool approximate_;
};

} // namespace

// A listener that follows relative motion has the window say so when a
// recording starts, and only then.
TEST_F(WindowUse, RecordingSaysWhenPositionsAreApproximate) {
    for (const bool approximate : {false, true}) {
        SCOPED_TRACE(approximate);
        listener = std::make_shared<FollowingListener>(approximate);
        UIFunc& w = open();
        EXPECT_FALSE(w.ui.textlog->toPlainText().contains("approximate"));
        key("+f10");
        ASSERT_EQ(w.state(), RECORDING);
        EXPECT_EQ(w.ui.textlog->toPlainText().contains("Recorded mouse positions are approximate"), approximate)
            << w.ui.textlog->toPlainText().toStdString();
        window.reset();
    }
    listener = nullptr;
}

TEST_F(WindowUse, ClosingDuringARecordingAsksFirst) {
    const struct {
        QMessageBox::StandardButton answer;
        bool paused;
        bool closes;
        int files;
    } cases[] = {
        {QMessageBox::Save, false, true, 1},
        {QMessageBox::Save, true, true, 1},
        {QMessageBox::Discard, false, true, 0},
        {QMessageBox::Cancel, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        QDir(folder.filePath("scripts")).removeRecursively();
        UIFunc& w = open();
        key("+f10");
        key("+q");
        if (c.paused) {
            key("+f10");
        }
        QString question;
        QPoint answered_at;
        QTimer answering;
        QObject::connect(&answering, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                question = box->text();
                // Input while the question is up is not recorded.
                key("+z");
                QAbstractButton* button = box->button(c.answer);
                answered_at = button->mapToGlobal(button->rect().center());
                box->button(c.answer)->click();
            }
        });
        answering.start(5);
        EXPECT_EQ(w.close(), c.closes);
        // The listener's report of the answer may come after the box has
        // gone: the click on it, the press of Escape, and the releases of keys
        // pressed while it was up. None is recorded; what follows is.
        for (const char* type : {"mouse left down", "mouse left up"}) {
            ScriptEvent click(Json{{"delay", 10},
                                   {"event_type", "EM"},
                                   {"action_type", type},
                                   {"action", {answered_at.x() / 1920.0, answered_at.y() / 1080.0}}});
            click.position_is_pair = true;
            w.on_record_event(click);
        }
        key("+escape");
        key("-escape");
        key("-z");
        key("+r");
        EXPECT_EQ(question, "A recording is in progress. Save it before closing?");
        const QStringList files = QDir(folder.filePath("scripts")).entryList(QDir::Files);
        ASSERT_EQ(files.size(), c.files);
        if (c.files == 1) {
            const Json saved = json5::parse(test::read_file(folder.filePath("scripts/" + files[0])))["scripts"];
            ASSERT_EQ(saved.size(), 1u);
            EXPECT_EQ(saved[0]["action"][1], "q");
        }
        if (!c.closes) {
            EXPECT_EQ(w.state(), RECORDING);
            ASSERT_EQ(w.recording().entries().size(), 2u);
            EXPECT_EQ(w.recording().entries()[0]["action"][1], "q");
            EXPECT_EQ(w.recording().entries()[1]["action"][1], "r");
        }
        window.reset();
    }
}

TEST_F(WindowUse, ReadOnlyProgramFolderRecordsToTheDataFolder) {
    test::write_file(folder.filePath("plain-file"), "x");
    set_program_path(folder.filePath("plain-file/reprisa"));
    const QString data = folder.filePath("data/reprisa/scripts");
    test::write_file(data + "/older.json5", test::scripts(""));
    UIFunc& w = open();
    EXPECT_EQ(scripts, QStringList{"older.json5"});
    EXPECT_EQ(log->count("scripts are kept in '" + data.toStdString() + "'"), 1u);
    key("+f10");
    key("+q");
    key("+f9");
    EXPECT_EQ(w.state(), IDLE);
    ASSERT_EQ(scripts.size(), 2);
    const QString recorded = w.ui.choice_script->currentText();
    EXPECT_TRUE(QFileInfo::exists(data + "/" + recorded));
    EXPECT_EQ(w.get_script_path(), data + "/" + recorded);
}

TEST_F(WindowUse, PositionIsKeptAndTheFileDialogOpensOverTheWindow) {
    test::write_file(folder.filePath("scripts/demo.json5"), test::scripts(""));
    UIFunc& first = open();
    first.move(140, 90);
    first.close();
    window.reset();
    UIFunc& w = open(test::read_file(folder.filePath("config.ini")));
    EXPECT_EQ(w.pos(), QPoint(140, 90));

    QWidget* opened = nullptr;
    test::ModalUser user;
    user.other = [&](QWidget* dialog) {
        opened = dialog;
        EXPECT_EQ(dialog->parentWidget(), &w);
        EXPECT_TRUE(w.frameGeometry().contains(dialog->frameGeometry().center()));
        dialog->close();
    };
    w.ui.bt_open_script_files->click();
    EXPECT_NE(opened, nullptr);
}

// Chinese: the choice is kept, and nothing the window shows stays English,
// the status line included.
TEST_F(WindowUse, ChineseIsKeptAndCoversTheWindow) {
    test::write_file(folder.filePath("scripts/s.json5"), test::scripts(key_event("a")));
    // The default file's "Language=zh-cn" is no choice: the system's language shows.
    UIFunc& first = open("[Config]\nLanguage=zh-cn\n");
    ASSERT_NE(QLocale::system().name(), "zh_CN");
    EXPECT_EQ(first.ui.choice_language->currentText(), "English");
    first.ui.choice_language->setCurrentText(QString::fromUtf8("简体中文"));
    first.close();
    window.reset();
    UIFunc& w = open(test::read_file(folder.filePath("config.ini")));
    EXPECT_EQ(w.ui.choice_language->currentText(), QString::fromUtf8("简体中文"));

    key("+f6");
    finish_run();
    EXPECT_EQ(w.ui.tnumrd->text(), QString::fromUtf8("已完成"));
    w.ui.stimes->setValue(0);
    // Texts of the window's own making: hotkeys, file names, the cursor.
    const QStringList own{"f6", "f9", "f10", "...", "s.json5", "Default"};
    const QRegularExpression english("[A-Za-z]{3,}");
    for (QWidget* widget : w.findChildren<QWidget*>()) {
        QString text;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            text = label->text();
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            text = button->text();
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            text = group->title();
        } else if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
            text = spin->text();
        }
        if (!own.contains(text) && !text.startsWith(QString::fromUtf8("s.json5"))) {
            EXPECT_FALSE(english.match(text).hasMatch())
                << widget->objectName().toStdString() << ": " << text.toStdString();
        }
    }
    key("+f10");
    w.ui.choice_language->setCurrentText("English");
    w.ui.choice_language->setCurrentText(QString::fromUtf8("简体中文"));
    EXPECT_EQ(w.ui.btrecord->text(), QString::fromUtf8("完成"));
    key("+f9");
}

// Progress in the status bar, at most ten reports a second.
TEST_F(WindowUse, ProgressShowsStepPassAndTime) {
    std::string events;
    for (int i = 0; i < 30; ++i) {
        events += (i ? "," : "") + key_event("k", 10);
    }
    test::write_file(folder.filePath("scripts/p.json5"), test::scripts(events));
    UIFunc& w = open("[Config]\nLoopTimes=2\n");
    QStringList shown;
    QObject::connect(w.ui.statusbar, &QStatusBar::messageChanged, [&](const QString& text) { shown << text; });
    key("+f6");
    std::vector<qint64> reported; // when each report was sent, on the runner thread
    QElapsedTimer clock;
    clock.start();
    QObject::connect(
        w.run().runner(), &WindowRunner::progressSignal, w.run().runner(),
        [&](int, int, qint64, int, qint64, qint64) { reported.push_back(clock.elapsed()); }, Qt::DirectConnection);
    finish_run();
    ASSERT_FALSE(shown.isEmpty());
    const QRegularExpression form("^step (\\d+) of 30, pass ([12]) of 2, [0-9.]+ s of 0\\.3 s$");
    EXPECT_TRUE(form.match(shown.first()).hasMatch()) << shown.first().toStdString();
    EXPECT_TRUE(shown.filter(form).size() >= 2) << shown.join(" | ").toStdString();
    for (std::size_t i = 1; i < reported.size(); ++i) {
        EXPECT_GE(reported[i] - reported[i - 1], WindowRunner::kProgressIntervalMs - 1);
    }
    // Cleared when the run ends.
    EXPECT_TRUE(w.ui.statusbar->currentMessage().isEmpty());
}

// The menus: Stop while a run plays, the speed a launch plays at, deleting
// after asking, and About with the version.
TEST_F(WindowUse, MenusStopSpeedDeleteAndAbout) {
    test::write_file(folder.filePath("scripts/a.json5"), test::scripts(key_event("a") + "," + key_event("b", 30000)));
    test::write_file(folder.filePath("scripts/b.json5"), test::scripts(""));
    UIFunc& w = open();
    EXPECT_FALSE(w.ui.actionStop->isEnabled());
    w.ui.actionSpeed10->trigger();
    key("+f6");
    EXPECT_TRUE(w.ui.actionStop->isEnabled());
    EXPECT_EQ(w.run().runner()->speed, 10.0);
    wait_until([&] { return synthesizer->count >= 1; });
    w.ui.actionStop->trigger();
    finish_run();
    EXPECT_EQ(w.state(), IDLE);
    EXPECT_EQ(w.ui.tnumrd->text(), "broken");

    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        w.ui.choice_script->setCurrentText("a.json5");
        QString asked;
        QTimer answering;
        QObject::connect(&answering, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                asked = box->text();
                box->button(answer)->click();
            }
        });
        answering.start(5);
        w.ui.actionDeleteScript->trigger();
        EXPECT_TRUE(asked.contains("a.json5"));
        EXPECT_EQ(QFileInfo::exists(folder.filePath("scripts/a.json5")), answer == QMessageBox::No);
    }
    EXPECT_EQ(scripts, QStringList{"b.json5"});

    test::ModalUser user;
    w.ui.actionAbout->trigger();
    ASSERT_EQ(user.messages.size(), 1);
    EXPECT_TRUE(user.messages.front().contains(REPRISA_VERSION)) << user.messages.front().toStdString();
}

// While a run plays: Launch pauses and resumes it, Record stops it, the status
// line gives the speed and the log view the delays as they are played.
TEST_F(WindowUse, PlayingRunHasPauseResumeAndStopButtons) {
    test::write_file(folder.filePath("scripts/a.json5"),
                     test::scripts(key_event("a", 10) + "," + key_event("b", 30001) + "," + key_event("c", 30000)));
    UIFunc& w = open();
    w.ui.actionSpeed2->trigger();
    w.ui.btrun->click();
    wait_until([&] { return w.ui.textlog->toPlainText().contains("key b down"); });
    EXPECT_THAT(w.ui.textlog->toPlainText().toStdString(), ::testing::HasSubstr("key a down after 5ms"));
    EXPECT_THAT(w.ui.textlog->toPlainText().toStdString(), ::testing::HasSubstr("key b down after 15000.5ms"));
    const struct {
        const char* step;
        bool click_launch;
        State state;
        const char* launch;
        const char* record;
    } steps[] = {{"playing", false, RUNNING, "Pause", "Stop"},
                 {"paused", true, PAUSE_RUNNING, "Resume", "Stop"},
                 {"resumed", true, RUNNING, "Pause", "Stop"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        if (step.click_launch) {
            w.ui.btrun->click();
        }
        EXPECT_EQ(w.state(), step.state);
        EXPECT_TRUE(w.ui.btrun->isEnabled());
        EXPECT_TRUE(w.ui.btrecord->isEnabled());
        EXPECT_EQ(w.ui.btrun->text(), step.launch);
        EXPECT_EQ(w.ui.btrecord->text(), step.record);
        EXPECT_TRUE(w.ui.tnumrd->text().endsWith("(speed 2x)")) << w.ui.tnumrd->text().toStdString();
    }
    w.ui.btrecord->click();
    finish_run();
    EXPECT_EQ(w.state(), IDLE);
    EXPECT_EQ(w.ui.tnumrd->text(), "broken");
    EXPECT_EQ(w.ui.btrun->text(), "Launch");
    EXPECT_EQ(w.ui.btrecord->text(), "Record");
}

// What cannot be done says why, under a title that names it.
TEST_F(WindowUse, ActionsThatCannotBeDoneSayWhy) {
    UIFunc& w = open();
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", folder.filePath("no-programs").toUtf8()); // no xdg-open
    test::ModalUser user;
    w.ui.bt_open_script_files->click();
    w.ui.actionOpenScriptsFolder->trigger();
    qputenv("PATH", path);
    const QString scripts_path = QDir::toNativeSeparators(folder.filePath("scripts"));
    EXPECT_THAT(user.messages,
                ::testing::ElementsAre("No script to manage: There is no script in " + scripts_path +
                                           " yet: record one, or put a .json5 or .txt file there.",
                                       "Cannot open the scripts folder: No program to open folders was found. The "
                                       "scripts are in " +
                                           scripts_path));
}

// The tray's icons tell the states apart by their shape alone: where each
// differs from the idle icon is a different set of pixels.
TEST_F(WindowUse, TrayIconStatesDifferInShape) {
    UIFunc& w = open();
    const QImage idle = w.tray().icon_for(IDLE).pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
    std::vector<std::vector<bool>> shapes;
    for (State state : {RECORDING, RUNNING, PAUSE_RUNNING, PAUSE_RECORDING}) {
        const QImage icon = w.tray().icon_for(state).pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
        std::vector<bool> shape;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                shape.push_back(contrast(icon.pixelColor(x, y), idle.pixelColor(x, y)) > 1.5);
            }
        }
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            const auto differing = std::inner_product(shape.begin(), shape.end(), shapes[i].begin(), 0, std::plus<>(),
                                                      std::not_equal_to<>());
            EXPECT_GE(differing, 20) << state << " against the shape " << i;
        }
        shapes.push_back(shape);
    }
}

// Every theme: the spin boxes' and combo boxes' arrows are arrows that stand
// out from their buttons, enabled or not; disabled controls and menu items
// look disabled; check marks and submenu arrows show in every state; and the
// command buttons are whole, their bottom edge standing out from the window.
TEST_F(WindowUse, ThemesShowArrowsAndWholeButtons) {
    UIFunc& w = open();
    for (int i = 0; i < w.ui.choice_theme->count(); ++i) {
        const QString theme = w.ui.choice_theme->itemText(i);
        SCOPED_TRACE(theme.toStdString());
        // "Default" is Qt's own look: its style draws the arrows and the
        // disabled state, which only our themes' checks below are about.
        const bool ours = theme != "Default";
        w.ui.choice_theme->setCurrentIndex(i);
        QApplication::processEvents();
        for (QSpinBox* box : {w.ui.stimes, w.ui.mouse_move_interval_ms}) {
            for (const bool enabled : {true, false}) {
                if (!enabled && !ours) {
                    continue;
                }
                box->setEnabled(enabled);
                const QImage image = box->grab().toImage();
                const int half = image.height() / 2;
                // The arrows' corner of each button, away from the border.
                const QRect up(image.width() - 15, 3, 12, half - 4);
                const QRect down(image.width() - 15, half + 1, 12, half - 4);
                const std::string where = box->objectName().toStdString() + (enabled ? "" : " disabled");
                EXPECT_GE(strongest_contrast(image, up), enabled ? 3.0 : 2.0) << where;
                EXPECT_GE(strongest_contrast(image, down), enabled ? 3.0 : 2.0) << where;
                if (ours) {
                    EXPECT_TRUE(is_arrow(image, up, Points::up)) << where;
                    EXPECT_TRUE(is_arrow(image, down, Points::down)) << where;
                }
            }
            box->setEnabled(true);
        }
        for (QComboBox* box : {w.ui.choice_script, w.ui.choice_theme, w.ui.choice_language}) {
            const QImage image = box->grab().toImage();
            const QRect arrow(image.width() - 18, 3, 16, image.height() - 6);
            EXPECT_GE(strongest_contrast(image, arrow), 3.0) << box->objectName().toStdString();
            if (ours) {
                EXPECT_TRUE(is_arrow(image, arrow, Points::down)) << box->objectName().toStdString();
            }
        }
        // Disabled looks disabled: its text is another colour than enabled.
        {
            const QImage enabled = w.ui.btrun->grab().toImage();
            w.ui.btrun->setEnabled(false);
            const QImage disabled = w.ui.btrun->grab().toImage();
            w.ui.btrun->setEnabled(true);
            if (ours) {
                EXPECT_TRUE(looks_disabled(enabled, disabled));
            }
        }
        // The menus: a disabled item (Stop while idle) looks disabled, the check
        // mark of "Close and minimise to the tray" and the submenu arrow of
        // Speed show on the plain and the highlighted row alike.
        QMenu* menu = w.ui.menuPlayback;
        menu->popup(QPoint(0, 0));
        QApplication::processEvents();
        const auto row = [&](QAction* action, bool highlighted) {
            menu->setActiveAction(highlighted ? action : nullptr);
            QApplication::processEvents();
            return menu->grab().toImage().copy(menu->actionGeometry(action));
        };
        const QImage stop_disabled = row(w.ui.actionStop, false);
        w.ui.actionStop->setEnabled(true);
        const QImage stop_enabled = row(w.ui.actionStop, false);
        w.ui.actionStop->setEnabled(false);
        EXPECT_TRUE(looks_disabled(stop_enabled, stop_disabled));
        for (const bool highlighted : {false, true}) {
            const std::string where = highlighted ? "highlighted" : "plain";
            QImage marks[2];
            for (const bool checked : {false, true}) {
                w.ui.actionCloseToTray->setChecked(checked);
                const QImage image = row(w.ui.actionCloseToTray, highlighted);
                marks[checked] = image.copy(0, 0, 26, image.height());
                // Qt's own look draws nothing for an unchecked item.
                if (checked || ours) {
                    EXPECT_GE(strongest_contrast(marks[checked], marks[checked].rect()), 3.0) << where << checked;
                }
            }
            EXPECT_NE(marks[0], marks[1]) << where;
            const QImage speed = row(w.ui.menuSpeed->menuAction(), highlighted);
            const QRect arrow(speed.width() - 20, 0, 20, speed.height());
            EXPECT_GE(strongest_contrast(speed, arrow), ours ? 3.0 : 2.0) << where;
        }
        w.ui.actionCloseToTray->setChecked(false);
        menu->hide();
        const QImage window = w.ui.centralwidget->grab().toImage();
        const QColor background = window.pixelColor(2, 2);
        for (QPushButton* button : {w.ui.btrecord, w.ui.btrun}) {
            EXPECT_GE(button->height(), button->sizeHint().height()) << button->objectName().toStdString();
            EXPECT_TRUE(w.ui.horizontalLayoutWidget->rect().contains(button->geometry()));
            const QImage face = button->grab().toImage();
            double edge = 1;
            for (int y = face.height() - 3; y < face.height(); ++y) {
                edge = std::max(edge, contrast(background, face.pixelColor(face.width() / 2, y)));
            }
            EXPECT_GE(edge, theme == "Default" ? 1.0 : 3.0) << button->objectName().toStdString();
        }
    }
}

} // namespace
