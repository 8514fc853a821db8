// The main window on a real QApplication (offscreen): its form, its states,
// settings, script list, language, recording step and key filter.
#include "Event/ScriptEvent.h"
#include "Recorder/globals.h"
#include "Util/Json5.h"
#include "Util/Log.h"
#include "Util/Paths.h"
#include "platform/fake/FakeDesktopView.h"
#include "support/ProcessState.h"
#include "support/TestSupport.h"
#include "support/WindowTest.h"
#include "ui/UIFunc.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QSlider>
#include <QTextEdit>
#include <QDeadlineTimer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenuBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSoundEffect>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace reprisa;
using ::testing::ElementsAre;

namespace {

const char* const chinese = "简体中文";

class MainWindow : public test::ProcessStateTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        test::place_window_in(folder);
        log = test::capture_log();
    }

    UIFunc& open() {
        window = std::make_unique<UIFunc>(qApp);
        window->setFixedSize(window->width(), window->height());
        window->show();
        return *window;
    }
    QString path(const QString& name) const { return folder.filePath(name); }
    void write(const QString& name, const std::string& text) const { test::write_file(path(name), text); }

    // An event as the recorder delivers it: positions as fractions.
    static ScriptEvent mouse(const char* action_type, double x, double y, int delay = 10) {
        ScriptEvent event(
            Json{{"delay", delay}, {"event_type", "EM"}, {"action_type", action_type}, {"action", {x, y}}});
        event.position_is_pair = true;
        return event;
    }
    static ScriptEvent key(const char* action_type, const char* name, int delay = 10) {
        return ScriptEvent(
            Json{{"delay", delay}, {"event_type", "EK"}, {"action_type", action_type}, {"action", {65, name, 0}}});
    }
    // The press and release of a click on the Record/Finish button, as fractions.
    std::pair<ScriptEvent, ScriptEvent> click_on_record_button() const {
        const QPoint centre = window->ui.btrecord->mapToGlobal(window->ui.btrecord->rect().center());
        const double x = centre.x() / 1920.0;
        const double y = centre.y() / 1080.0;
        return {mouse("mouse left down", x, y), mouse("mouse left up", x, y)};
    }
    Json saved(const QString& name) const { return json5::parse(test::read_file(path("scripts/" + name)))["scripts"]; }

    std::shared_ptr<test::CapturingSink> log;
    std::unique_ptr<UIFunc> window;
};

TEST_F(MainWindow, FormAsDesigned) {
    QMainWindow bare;
    Ui_UIView form;
    form.setupUi(&bare);
    EXPECT_EQ(bare.objectName(), "UIView");
    EXPECT_EQ(bare.size(), QSize(651, 477));
    EXPECT_EQ(bare.windowTitle(), "Reprisa v5.2.1");
    EXPECT_FALSE(bare.windowIcon().isNull());
    EXPECT_EQ(QImage(":/pic/icon.png").size(), QSize(32, 32));
    EXPECT_TRUE(QImage(":/pic/icon.png").hasAlphaChannel());

    const struct {
        QWidget* widget;
        const char* container;
        QRect geometry;
    } containers[] = {
        {form.groupBox, "QGroupBox", {370, 10, 271, 151}},
        {form.horizontalLayoutWidget, "QWidget", {10, 170, 361, 41}},
        {form.verticalLayoutWidget, "QWidget", {10, 210, 631, 220}},
        {form.formLayoutWidget_3, "QWidget", {420, 180, 221, 31}},
        {form.groupBox_2, "QGroupBox", {10, 10, 348, 151}},
    };
    for (const auto& c : containers) {
        EXPECT_STREQ(c.widget->metaObject()->className(), c.container);
        EXPECT_EQ(c.widget->geometry(), c.geometry) << c.widget->objectName().toStdString();
        EXPECT_EQ(c.widget->parent(), form.centralwidget);
        EXPECT_EQ(c.widget->layout()->contentsMargins(), QMargins());
    }

    // Grid places: widget, layout, row, column.
    const struct {
        QWidget* widget;
        QGridLayout* grid;
        int row, column;
    } cells[] = {
        {form.label_language, form.gridLayout_3, 3, 0},  {form.label_stop, form.gridLayout_3, 2, 0},
        {form.choice_language, form.gridLayout_3, 3, 1}, {form.label_start_key, form.gridLayout_3, 0, 0},
        {form.label_record, form.gridLayout_3, 1, 0},    {form.hotkey_start, form.gridLayout_3, 0, 1},
        {form.hotkey_record, form.gridLayout_3, 1, 1},   {form.hotkey_stop, form.gridLayout_3, 2, 1},
        {form.choice_theme, form.gridLayout_4, 3, 1},    {form.label_execute_interval, form.gridLayout_4, 2, 0},
        {form.label_theme, form.gridLayout_4, 3, 0},     {form.mouse_move_interval_ms, form.gridLayout_4, 2, 1},
        {form.choice_script, form.gridLayout, 0, 0},     {form.bt_open_script_files, form.gridLayout, 0, 1},
        {form.label_script, form.gridLayout_4, 0, 0},    {form.label_run_times, form.gridLayout_4, 1, 0},
        {form.stimes, form.gridLayout_4, 1, 1},
    };
    for (const auto& c : cells) {
        const int index = c.grid->indexOf(c.widget);
        ASSERT_GE(index, 0) << c.widget->objectName().toStdString();
        int row = 0, column = 0, rows = 0, columns = 0;
        c.grid->getItemPosition(index, &row, &column, &rows, &columns);
        EXPECT_EQ(std::tuple(row, column, rows, columns), std::tuple(c.row, c.column, 1, 1))
            << c.widget->objectName().toStdString();
    }
    EXPECT_EQ(form.gridLayout_4->itemAtPosition(0, 1)->layout(), form.gridLayout);
    EXPECT_EQ(form.gridLayout->columnStretch(0), 3);
    EXPECT_EQ(form.gridLayout->columnStretch(1), 1);
    EXPECT_EQ(form.horizontalLayout->indexOf(form.btrecord), 0);
    EXPECT_EQ(form.horizontalLayout->indexOf(form.btrun), 1);
    EXPECT_EQ(form.horizontalLayout->indexOf(form.btpauserecord), 2);
    EXPECT_EQ(form.verticalLayout->itemAt(0)->layout(), form.horizontalLayout_2);
    EXPECT_EQ(form.verticalLayout->itemAt(1)->widget(), form.textlog);
    EXPECT_EQ(form.horizontalLayout_2->indexOf(form.tnumrd), 0);
    EXPECT_EQ(form.horizontalLayout_2->indexOf(form.label_cursor_pos), 1);
    EXPECT_EQ(form.label_cursor_pos->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(form.label_cursor_pos->alignment(), Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
    EXPECT_EQ(form.choice_language->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    EXPECT_EQ(form.stimes->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
    EXPECT_TRUE(form.textlog->isReadOnly());
    EXPECT_TRUE(form.textlog->isEnabled());
    EXPECT_EQ(form.menubar->geometry(), QRect(0, 0, 651, 24));
    QStringList menus;
    for (const QAction* menu : form.menubar->actions()) {
        menus << menu->text();
    }
    EXPECT_EQ(menus, (QStringList{"Playback", "Scripts", "Help"}));
    EXPECT_TRUE(form.statusbar->currentMessage().isEmpty());

    // Texts and values right after setupUi, with no translator.
    EXPECT_EQ(form.groupBox->title(), "Hotkeys");
    EXPECT_EQ(form.groupBox_2->title(), "Config");
    EXPECT_EQ(form.btrecord->text(), "Record");
    EXPECT_EQ(form.btpauserecord->text(), "Pause Record");
    EXPECT_EQ(form.tnumrd->text(), "Ready...");
    EXPECT_EQ(form.label_cursor_pos->text(), "Cursor Position:");
    EXPECT_EQ(form.label_execute_interval->text(), "Mouse precision");
    EXPECT_EQ(form.bt_open_script_files->text(), "...");
    for (QPushButton* hotkey : {form.hotkey_start, form.hotkey_record, form.hotkey_stop}) {
        EXPECT_TRUE(hotkey->text().isEmpty());
    }
    for (QWidget* widget : bare.findChildren<QWidget*>()) {
        EXPECT_EQ(widget->isEnabled(), widget != form.btpauserecord) << widget->objectName().toStdString();
    }
    EXPECT_EQ(form.stimes->value(), 1);
    EXPECT_EQ(form.mouse_move_interval_ms->value(), 100);
    EXPECT_EQ(form.volumeSlider->maximum(), 99);
    EXPECT_EQ(form.volumeSlider->orientation(), Qt::Horizontal);

    // The spin boxes clamp: value set, value shown.
    const struct {
        QSpinBox* box;
        int set, shown;
    } clamps[] = {{form.mouse_move_interval_ms, 0, 1},
                  {form.mouse_move_interval_ms, 5000, 1000},
                  {form.stimes, 0, 0},
                  {form.stimes, 100000, 99999},
                  {form.mouse_move_interval_ms, 250, 250}};
    for (const auto& c : clamps) {
        c.box->setValue(c.set);
        EXPECT_EQ(c.box->value(), c.shown) << c.box->objectName().toStdString() << " " << c.set;
    }
}

TEST_F(MainWindow, FreshFolderGetsTheDefaultsAndTheWindowSaysWhyRecordingIsImpossible) {
    UIFunc& w = open();
    // As made; QSettings rewrites it in its own layout only when it saves.
    EXPECT_EQ(test::read_file(path("config.ini")), "[Config]\nStartHotKey=f6\nStopHotKey=f9\nRecordHotKey=f10\n"
                                                   "LoopTimes=1\nPrecision=200\nLanguage=zh-cn\nTheme=Default\n");
    EXPECT_EQ(w.ui.stimes->value(), 1);
    EXPECT_EQ(w.ui.mouse_move_interval_ms->value(), 200);
    EXPECT_EQ(recorder::mouse_interval_ms.load(), 200);
    EXPECT_EQ(w.ui.choice_theme->currentText(), "Default");
    EXPECT_EQ(w.ui.hotkey_start->text(), "f6");
    EXPECT_EQ(w.ui.hotkey_stop->text(), "f9");
    EXPECT_EQ(w.ui.hotkey_record->text(), "f10");
    EXPECT_TRUE(QFileInfo(path("scripts")).isDir());
    EXPECT_EQ(w.ui.choice_script->count(), 0);
    EXPECT_EQ(w.get_script_path(), "");
    EXPECT_THAT(w.ui.choice_theme->itemText(0), "Default");
    EXPECT_GE(w.ui.choice_theme->count(), 5);
    EXPECT_EQ(w.player()->volume(), 0.5f);
    w.ui.volumeSlider->setValue(99);
    EXPECT_FLOAT_EQ(w.player()->volume(), 0.99f);
    w.ui.volumeSlider->setValue(0);
    EXPECT_FLOAT_EQ(w.player()->volume(), 0.0f);
    // No listener was set up in this test program: the window still opens and says why.
    EXPECT_TRUE(w.ui.textlog->toPlainText().contains("Recording is not possible"));
    w.close();
    QSettings written(path("config.ini"), QSettings::IniFormat);
    EXPECT_EQ(written.value("Config/Language").toString(), "zh-cn");
    EXPECT_EQ(written.value("Config/Precision").toString(), "200");
}

TEST_F(MainWindow, RestoreAndFallbacks) {
    const struct {
        const char* ini;
        int loops, precision;
        const char* theme;
        const char* script;
        const char* start_hotkey;
    } cases[] = {
        {"[Config]\nLoopTimes=abc\nTheme=nosuchtheme\n", 1, 200, "Default", nullptr, "f6"},
        {"[Config]\nLoopTimes=7\nPrecision=5000\nTheme=dark_teal\nScript=a.txt\nStartHotKey=F6\n", 7, 1000, "dark_teal",
         "a.txt", "f6"},
        // An empty hotkey takes its default (warned about; see test_hotkeys).
        {"[Config]\nPrecision=x\nScript=gone.json5\nStartHotKey=\n", 1, 200, "Default", nullptr, "f6"},
    };
    write("scripts/a.txt", "{scripts: []}");
    write("scripts/b.json5", "{scripts: []}");
    for (const auto& c : cases) {
        write("config.ini", c.ini);
        UIFunc& w = open();
        EXPECT_EQ(w.ui.stimes->value(), c.loops) << c.ini;
        EXPECT_EQ(w.ui.mouse_move_interval_ms->value(), c.precision) << c.ini;
        EXPECT_EQ(recorder::mouse_interval_ms.load(), c.precision) << c.ini;
        EXPECT_EQ(w.ui.choice_theme->currentText(), c.theme) << c.ini;
        EXPECT_EQ(w.settings().config()->value("Config/Theme").toString(), c.theme)
            << "written back at start: " << c.ini;
        // nullptr: the first entry stays selected.
        EXPECT_EQ(w.ui.choice_script->currentText(), c.script ? QString(c.script) : scripts.first()) << c.ini;
        EXPECT_EQ(w.ui.hotkey_start->text(), c.start_hotkey) << c.ini;
        // Restoring writes nothing but the theme.
        EXPECT_EQ(w.settings().config()->contains("Config/Script"), QString(c.ini).contains("Script=")) << c.ini;
        window.reset();
    }
    // With the theme applied and a setting changed, the values follow the widgets.
    UIFunc& w = open();
    w.ui.stimes->setValue(3);
    w.ui.choice_theme->setCurrentText("light_blue");
    EXPECT_FALSE(qApp->styleSheet().isEmpty());
    w.close();
    QSettings written(path("config.ini"), QSettings::IniFormat);
    EXPECT_EQ(written.value("Config/LoopTimes").toInt(), 3);
    EXPECT_EQ(written.value("Config/Theme").toString(), "light_blue");
    EXPECT_EQ(written.value("Config/Script").toString(), scripts.first());
    window.reset();
    write("config.ini", "[Config]\nTheme=Default\n");
    open();
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
}

TEST_F(MainWindow, LogFolderLimitFromTheSettings) {
    write("config.ini", "[Config]\nLogFolderLimit=lots\n");
    open();
    EXPECT_TRUE(log->contains("WARNING config.ini: LogFolderLimit 'lots' is no size"));
    window.reset();

    // Three earlier files of 300 KiB, a day apart, under a limit of 512 KiB:
    // the two oldest go.
    const QDateTime now = QDateTime::currentDateTime();
    for (int day = 1; day <= 3; ++day) {
        const QString name = QString("logs/old%1.log").arg(day);
        write(name, std::string(300 * 1024, 'o'));
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(now.addDays(day - 10), QFileDevice::FileModificationTime);
    }
    write("config.ini", "[Config]\nLogFolderLimit=512K\n");
    setup_logging();
    open();
    const QStringList files = QDir(path("logs")).entryList({"old*.log"}, QDir::Files, QDir::Name);
    EXPECT_EQ(files, QStringList{"old3.log"});
}

TEST_F(MainWindow, ScriptListKeepsScriptNamesSortedByName) {
    for (const char* name : {"notes.txt", "demo.json5", "demo.JSON5", "demo.json", "x.json5.bak", "Beta.json5"}) {
        write(QString("scripts/") + name, "{scripts: []}");
    }
    const QStringList expected{"Beta.json5", "demo.json5", "notes.txt"};
    UIFunc& w = open();
    EXPECT_EQ(scripts, expected);
    EXPECT_EQ(w.ui.choice_script->count(), 3);
    EXPECT_EQ(w.ui.choice_script->currentIndex(), 0);
    EXPECT_EQ(scripts_map.value(expected[1]), 1);
    EXPECT_EQ(w.get_script_path(), QDir::toNativeSeparators(path("scripts/" + expected[0])));
}

// Files added, removed and renamed by other programs show without a restart;
// the selection stays on its script while that script is listed.
TEST_F(MainWindow, ScriptListFollowsTheFolder) {
    for (const char* name : {"b.json5", "d.json5"}) {
        write(QString("scripts/") + name, "{scripts: []}");
    }
    UIFunc& w = open();
    w.ui.choice_script->setCurrentText("d.json5");
    const auto shown = [&] {
        QStringList items;
        for (int i = 0; i < w.ui.choice_script->count(); ++i) {
            items << w.ui.choice_script->itemText(i);
        }
        return items;
    };
    const auto settles_on = [&](const QStringList& expected) {
        return test::process_events_until([&] { return shown() == expected && scripts == expected; });
    };
    const struct {
        const char* change;
        std::function<void()> act;
        QStringList listed;
        const char* selected;
    } steps[] = {
        {"added before the selection", [&] { write("scripts/a.json5", "{}"); },
         QStringList{"a.json5", "b.json5", "d.json5"}, "d.json5"},
        {"a file that is no script", [&] { write("scripts/c.json", "{}"); },
         QStringList{"a.json5", "b.json5", "d.json5"}, "d.json5"},
        {"removed", [&] { QFile::remove(path("scripts/b.json5")); }, QStringList{"a.json5", "d.json5"}, "d.json5"},
        {"selection renamed", [&] { QFile::rename(path("scripts/d.json5"), path("scripts/e.txt")); },
         QStringList{"a.json5", "e.txt"}, "a.json5"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.change);
        step.act();
        ASSERT_TRUE(settles_on(step.listed)) << shown().join(' ').toStdString();
        EXPECT_EQ(w.ui.choice_script->currentText(), step.selected);
        EXPECT_EQ(scripts_map.value(step.selected, -1), scripts.indexOf(step.selected));
        EXPECT_EQ(scripts_map.size(), scripts.size() + 1) << "no entry left for a file that went";
        EXPECT_EQ(w.settings().config()->value("Config/Script").toString(), step.selected);
    }
}

TEST_F(MainWindow, EnablingFollowsTheState) {
    UIFunc& w = open();
    QSignalSpy emitted(&w, &UIFunc::updateStateSignal);
    // hotkey_start, hotkey_stop, hotkey_record, btrun, btrecord, btpauserecord
    const struct {
        State state;
        std::array<bool, 6> enabled;
    } table[] = {
        {IDLE, {true, true, true, true, true, false}},
        // While a run plays, Launch pauses or resumes it and Record stops it.
        {RUNNING, {false, false, false, true, true, false}},
        {PAUSE_RUNNING, {false, false, false, true, true, false}},
        {SETTING_HOT_KEYS, {false, false, false, false, false, false}},
        {RECORDING, {false, false, false, false, true, true}},
        {PAUSE_RECORDING, {false, false, false, false, true, true}},
        {IDLE, {true, true, true, true, true, false}},
        {IDLE, {true, true, true, true, true, false}},
    };
    for (const auto& row : table) {
        w.update_state(row.state);
        const std::array<bool, 6> enabled{w.ui.hotkey_start->isEnabled(),  w.ui.hotkey_stop->isEnabled(),
                                          w.ui.hotkey_record->isEnabled(), w.ui.btrun->isEnabled(),
                                          w.ui.btrecord->isEnabled(),      w.ui.btpauserecord->isEnabled()};
        EXPECT_EQ(enabled, row.enabled) << row.state;
        for (QWidget* always : std::initializer_list<QWidget*>{
                 w.ui.choice_script, w.ui.choice_theme, w.ui.choice_language, w.ui.stimes, w.ui.mouse_move_interval_ms,
                 w.ui.volumeSlider, w.ui.bt_open_script_files}) {
            EXPECT_TRUE(always->isEnabled()) << always->objectName().toStdString();
        }
    }
    ASSERT_EQ(emitted.size(), static_cast<qsizetype>(std::size(table))) << "emitted also when unchanged";
    EXPECT_EQ(emitted.last().at(0).value<State>(), IDLE);
}

TEST_F(MainWindow, LanguageSwitchKeepsHotkeyTexts) {
    UIFunc& w = open();
    w.ui.choice_language->setCurrentText("English");
    w.ui.hotkey_start->setText("lcontrol+f6");
    w.recording().on_record_clicked();
    ASSERT_EQ(w.state(), RECORDING);
    EXPECT_EQ(w.ui.btrecord->text(), "Finish");
    w.ui.choice_language->setCurrentText(QString::fromUtf8(chinese));
    EXPECT_EQ(w.ui.groupBox->title(), QString::fromUtf8("热键"));
    EXPECT_EQ(w.ui.label_run_times->text(), QString::fromUtf8("运行次数"));
    // What the recording shows stays, in the new language.
    EXPECT_EQ(w.ui.btrecord->text(), QString::fromUtf8("完成"));
    EXPECT_EQ(w.ui.tnumrd->text(), QString::fromUtf8("已录制 0 个动作"));
    EXPECT_EQ(w.ui.hotkey_start->text(), "lcontrol+f6");
    EXPECT_EQ(w.ui.hotkey_stop->text(), "f9");
    w.recording().pause_or_resume();
    EXPECT_EQ(w.ui.btpauserecord->text(), QString::fromUtf8("继续"));
    EXPECT_EQ(QCoreApplication::translate("Dialog", "FNCBEOS"), QString::fromUtf8("文件名不能为空，也不能只有空格"));
    w.ui.choice_language->setCurrentText("English");
    EXPECT_EQ(w.ui.groupBox->title(), "Hotkeys");
    EXPECT_EQ(QCoreApplication::translate("Dialog", "PINFN"), "Please enter the new file name");
    EXPECT_EQ(w.ui.hotkey_start->text(), "lcontrol+f6");
}

TEST_F(MainWindow, RecordingStepWritesEntriesAndFinishDropsOnlyItsOwnClick) {
    UIFunc& w = open();
    w.recording().on_record_clicked();
    ASSERT_EQ(w.state(), RECORDING);
    EXPECT_EQ(w.ui.tnumrd->text(), "0 actions recorded");
    EXPECT_TRUE(w.ui.btpauserecord->isEnabled());
    const auto [press, release] = click_on_record_button();
    // The click that started the recording arrives late: it is not recorded.
    w.on_record_event(press);
    w.on_record_event(release);
    EXPECT_EQ(w.recording().count(), 0);

    w.on_record_event(mouse("mouse left down", 0.5, 0.5, 250));
    w.on_record_event(key("key down", "a"));
    w.recording().pause_or_resume();
    EXPECT_EQ(w.ui.tnumrd->text(), "record paused");
    w.on_record_event(key("key up", "a")); // paused: neither stored nor counted
    w.recording().pause_or_resume();
    EXPECT_EQ(w.ui.btpauserecord->text(), "Pause");
    EXPECT_EQ(w.ui.tnumrd->text(), "record paused");
    w.on_record_event(mouse("mouse move", 1.0 / 3.0, 0.0));
    EXPECT_EQ(w.recording().count(), 3);
    // The status line and the log view follow once per frame.
    for (QDeadlineTimer limit(5000); !limit.hasExpired() && w.ui.tnumrd->text() == "record paused";) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(w.ui.tnumrd->text(), "3 actions recorded");
    // The pixels first, then the texts the script stores: six decimals that
    // play on the recorded pixel.
    EXPECT_EQ(w.ui.textlog->toPlainText().split('\n').first(),
              "mouse left down at (960, 540) ['0.5%', '0.5%'] after 250ms");
    EXPECT_TRUE(log->contains("DEBUG Recorded mouse move at (640, 0) ['0.333334%', '0.0%'] after 10ms"));

    w.on_record_event(press);
    w.on_record_event(release);
    EXPECT_EQ(w.recording().count(), 5);
    w.recording().on_record_clicked();
    EXPECT_EQ(w.state(), IDLE);
    EXPECT_EQ(w.ui.tnumrd->text(), "finished");
    EXPECT_EQ(w.ui.btrecord->text(), "Record");
    EXPECT_EQ(w.ui.btpauserecord->text(), "Pause Record");
    EXPECT_EQ(w.recording().count(), 0);
    ASSERT_EQ(scripts.size(), 1);
    EXPECT_EQ(w.ui.choice_script->currentIndex(), 0);
    const Json entries = saved(scripts[0]);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].dump(), R"({"delay":250,"event_type":"EM","action_type":"mouse left down",)"
                                 R"("action":["0.5%","0.5%"],"type":"event"})");
    EXPECT_EQ(entries[1]["action"], Json::array({65, "a", 0}));
    EXPECT_EQ(entries[2]["action"], Json::array({"0.333334%", "0.0%"}));
    EXPECT_EQ(test::read_file(path("scripts/" + scripts[0])).find("\n  \"scripts\": [\n    {"), 1u);

    // A second recording in the same minute gets another name; its buffer held
    // nothing but the Finish click, so its list is empty. A Finish whose click
    // has not arrived yet drops no real input.
    w.recording().on_record_clicked();
    w.on_record_event(key("key down", "b"));
    w.on_record_event(key("key up", "b"));
    w.recording().on_record_clicked();
    ASSERT_EQ(scripts.size(), 2);
    EXPECT_NE(scripts[0], scripts[1]);
    // The list stays sorted by name; the new script is the selected one.
    EXPECT_TRUE(QString::compare(scripts[0], scripts[1], Qt::CaseInsensitive) < 0);
    const QString second = w.ui.choice_script->currentText();
    EXPECT_EQ(saved(second).size(), 2u);
    EXPECT_EQ(w.settings().config()->value("Config/Script").toString(), second);
    w.recording().on_record_clicked();
    w.recording().on_record_clicked();
    ASSERT_EQ(scripts.size(), 3);
    EXPECT_EQ(saved(w.ui.choice_script->currentText()), Json::array());
}

// With "WindowRelative" set, a stretch made in one window is saved as a
// sequence relative to it; the dropped Finish click keeps the windows in step.
TEST_F(MainWindow, WindowRelativeSettingSavesStretchesAsSequences) {
    write("config.ini", "[Config]\nWindowRelative=true\n");
    auto desktop = std::make_shared<test::FakeDesktopView>();
    WindowInfo editor;
    editor.id = 5;
    editor.title = "Editor";
    editor.x = 800;
    editor.y = 400;
    editor.width = 400;
    editor.height = 300;
    desktop->listed_windows = {editor};
    desktop->active_id = 5;
    window = std::make_unique<UIFunc>(qApp, PlaybackTarget{nullptr, 1920, 1080, desktop});
    window->show();
    UIFunc& w = *window;
    w.recording().on_record_clicked();
    w.on_record_event(mouse("mouse left down", 0.5, 0.5));
    w.on_record_event(key("key down", "a"));
    desktop->active_id = 0;
    w.on_record_event(mouse("mouse left up", 0.1, 0.1)); // on the desktop
    const auto [press, release] = click_on_record_button();
    w.on_record_event(press);
    w.on_record_event(release);
    w.recording().on_record_clicked();
    ASSERT_EQ(scripts.size(), 1);
    const Json entries = saved(scripts[0]);
    ASSERT_EQ(entries.size(), 2u) << entries.dump();
    EXPECT_EQ(entries[0]["type"], "sequence");
    EXPECT_EQ(entries[0]["attach"], Json::array({"relative_to_window"}));
    EXPECT_EQ(entries[0]["window"], "Editor");
    EXPECT_EQ(entries[0]["origin"], Json::array({800, 400}));
    ASSERT_EQ(entries[0]["events"].size(), 2u);
    EXPECT_EQ(entries[0]["events"][1]["action"], Json::array({65, "a", 0}));
    EXPECT_EQ(entries[1]["action_type"], "mouse left up");
}

TEST_F(MainWindow, RecordRefusedWhileTheStatusLineReportsARunOrARecording) {
    UIFunc& w = open();
    w.ui.textlog->append("earlier");
    w.ui.tnumrd->setText("demo.json5 running..");
    w.recording().start_or_finish();
    EXPECT_EQ(w.state(), IDLE);
    EXPECT_EQ(w.ui.textlog->toPlainText(), "Recording not started: the status line still reports a run or a recording.")
        << "the earlier lines go, and the refusal says why";
    EXPECT_TRUE(log->contains("INFO Record start"));
    EXPECT_EQ(w.ui.btrecord->text(), "Record");
}

TEST_F(MainWindow, UnwritableScriptsFolderKeepsTheRecordingAndSaysWhy) {
    UIFunc& w = open();
    w.recording().on_record_clicked();
    w.on_record_event(key("key down", "x"));
    w.on_record_event(key("key up", "x"));
    // The folder is gone and a file stands in its way.
    QDir(path("scripts")).removeRecursively();
    write("scripts", "not a folder");
    w.recording().on_record_clicked();
    EXPECT_EQ(w.state(), RECORDING);
    EXPECT_EQ(w.recording().entries().size(), 2u);
    // The list shows only files that exist; the status line stays short.
    EXPECT_TRUE(scripts.isEmpty());
    EXPECT_EQ(w.ui.choice_script->count(), 0);
    EXPECT_EQ(w.ui.tnumrd->text(), "recording not saved, see the log view");
    EXPECT_TRUE(w.ui.textlog->toPlainText().contains("Not a directory"));
    EXPECT_EQ(log->lines_starting("ERROR Saving the recording failed: Cannot write '").size(), 1u);
    // Meanwhile a temporary file holds them, named in the log view.
    const QString view = w.ui.textlog->toPlainText();
    const QString marker = "saved to the temporary file ";
    const auto at = view.indexOf(marker);
    ASSERT_GE(at, 0) << view.toStdString();
    const QString kept = view.mid(at + marker.size(), view.indexOf(" instead", at) - at - marker.size());
    EXPECT_EQ(json5::parse(test::read_file(kept)).at("scripts").size(), 2u);
    QFile::remove(kept);

    // Fixed: finishing again saves the same events.
    QFile::remove(path("scripts"));
    QDir().mkpath(path("scripts"));
    w.recording().on_record_clicked();
    EXPECT_EQ(w.state(), IDLE);
    ASSERT_EQ(scripts.size(), 1);
    EXPECT_EQ(saved(scripts[0]).size(), 2u);
}

TEST_F(MainWindow, UnwritableProgramFolderStillOpensAndSaysSoOnce) {
    write("plain-file", "x");
    set_program_path(folder.filePath("plain-file/reprisa"));
    UIFunc& w = open();
    EXPECT_EQ(w.ui.stimes->value(), 1);
    EXPECT_EQ(w.ui.hotkey_start->text(), "f6");
    EXPECT_EQ(w.ui.textlog->toPlainText().count("will not be kept"), 1);
    EXPECT_EQ(log->count("will not be kept"), 1u);
    w.ui.stimes->setValue(4);
    EXPECT_EQ(w.settings().config()->value("Config/LoopTimes").toInt(), 4);
}

// Keys reach the command controls only while the window is idle: then it
// works with the keyboard alone; while recording or playing they are input.
TEST_F(MainWindow, KeysReachTheCommandControlsOnlyWhileIdle) {
    UIFunc& w = open();
    QApplication::setActiveWindow(&w);
    int clicks = 0;
    QObject::connect(w.ui.btrecord, &QPushButton::clicked, [&] { ++clicks; });
    const int language = w.ui.choice_language->currentIndex();

    w.update_state(RECORDING);
    w.ui.btrecord->setFocus();
    for (int key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(w.ui.btrecord, static_cast<Qt::Key>(key));
    }
    QTest::keyClick(w.ui.choice_language, Qt::Key_Down);
    EXPECT_EQ(w.ui.choice_language->currentIndex(), language);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(w.state(), RECORDING);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    EXPECT_TRUE(w.eventFilter(w.ui.btrecord, &press));
    EXPECT_FALSE(w.eventFilter(w.ui.stimes, &press)) << "only the six controls are filtered";
    // Tab still moves on: no control keeps the keyboard to itself.
    w.ui.btrecord->setFocus();
    QTest::keyClick(w.ui.btrecord, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), w.ui.btrecord);
    QTest::mouseClick(w.ui.btrecord, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(w.state(), IDLE);

    w.ui.choice_language->setCurrentIndex(0);
    QTest::keyClick(w.ui.choice_language, Qt::Key_Down);
    EXPECT_EQ(w.ui.choice_language->currentIndex(), 1) << "chosen by the keys";
    w.ui.btrecord->setFocus();
    QTest::keyClick(w.ui.btrecord, Qt::Key_Space);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(w.state(), RECORDING);
}

// Every control says what it is to a screen reader, in the window's language.
TEST_F(MainWindow, EveryControlHasAnAccessibleName) {
    UIFunc& w = open();
    for (const char* language : {"English", chinese}) {
        w.ui.choice_language->setCurrentText(QString::fromUtf8(language));
        for (QWidget* control : w.ui.centralwidget->findChildren<QWidget*>()) {
            if (qobject_cast<QAbstractButton*>(control) == nullptr && qobject_cast<QComboBox*>(control) == nullptr &&
                qobject_cast<QAbstractSpinBox*>(control) == nullptr && qobject_cast<QSlider*>(control) == nullptr &&
                qobject_cast<QTextEdit*>(control) == nullptr) {
                continue;
            }
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
            ASSERT_NE(accessible, nullptr);
            const QString name = accessible->text(QAccessible::Name);
            EXPECT_FALSE(name.isEmpty() || name == "...") << control->objectName().toStdString();
        }
    }
    EXPECT_EQ(w.ui.hotkey_start->accessibleName(), QString::fromUtf8("启动/暂停 热键"));
}

TEST_F(MainWindow, CursorLabel) {
    UIFunc& w = open();
    EXPECT_EQ(w.ui.label_cursor_pos->text(), "Cursor Position:");
    w.show_cursor_pos(QPointF(960, 540));
    EXPECT_EQ(w.ui.label_cursor_pos->text(), "Cursor pos: (960, 540)");
    w.show_cursor_pos(QPointF(0.25, 1.0 / 3.0));
    EXPECT_EQ(w.ui.label_cursor_pos->text(), "Cursor pos: (0.25, 0.3333333333333333)");
}

} // namespace
