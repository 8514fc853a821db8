#include "support/ModalUser.h"
#include "support/ProcessState.h"
#include "support/TestSupport.h"
#include "ui/UIFileDialogFunc.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using namespace reprisa;
using ::testing::ElementsAre;

namespace {

using test::ModalUser;

class FileDialogTest : public test::ProcessStateTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        scripts_path = folder.filePath("scripts");
        QDir().mkpath(scripts_path);
        for (const char* name : {"demo.json5", "notes.txt", "other.json5"}) {
            test::write_file(QDir(scripts_path).filePath(name), name);
        }
        scripts = {"demo.json5", "notes.txt", "other.json5"};
        scripts_map = {{"demo.json5", 0}, {"notes.txt", 1}, {"other.json5", 2}, {"current_index", 0}};
    }

    QStringList files() const { return QDir(scripts_path).entryList(QDir::Files, QDir::Name); }

    QString scripts_path;
    QStringList scripts;
    QMap<QString, int> scripts_map;
};

TEST_F(FileDialogTest, StartsOnTheCurrentScriptWithItsTexts) {
    scripts_map["current_index"] = 1;
    FileDialog dialog(scripts, scripts_map, scripts_path);
    EXPECT_EQ(dialog.lineEdit->text(), "notes.txt");
    EXPECT_EQ(dialog.filename, "notes.txt");
    EXPECT_EQ(dialog.dialog.windowTitle(), "File Manage");
    EXPECT_EQ(dialog.dialog.objectName(), "Dialog");
    EXPECT_EQ(dialog.dialog.size(), QSize(313, 111));
    EXPECT_EQ(dialog.dialog.minimumSize(), dialog.dialog.maximumSize());
    EXPECT_EQ(dialog.rename->text(), "rename");
}

struct RenameCase {
    const char* current; // the line edit's text
    const char* typed;   // empty with cancel for a cancelled box
    bool cancel;
    const char* message; // the message box shown: "title: text", or its beginning
    const char* result;  // the line edit afterwards
    QStringList files;   // the folder afterwards
};

class RenameTest : public FileDialogTest, public ::testing::WithParamInterface<RenameCase> {};

TEST_P(RenameTest, RenamesInsideTheFolderKeepingTheExtension) {
    const RenameCase& c = GetParam();
    scripts_map["current_index"] = static_cast<int>(scripts.indexOf(c.current));
    FileDialog dialog(scripts, scripts_map, scripts_path);
    dialog.lineEdit->setText(c.current);
    ModalUser user;
    user.typed = c.typed;
    user.cancel_input = c.cancel;
    dialog.rename_file(dialog.lineEdit->text());

    // A missing file's message goes on with its path.
    ASSERT_EQ(user.messages.size(), 1);
    EXPECT_TRUE(user.messages.front().startsWith(c.message)) << user.messages.front().toStdString();
    EXPECT_EQ(dialog.lineEdit->text(), c.result);
    EXPECT_EQ(files(), c.files);
    if (QString(c.message) == "Script renamed: Success") {
        // The renamed file keeps its place in the list and the map.
        const int index = static_cast<int>(QStringList{"demo.json5", "notes.txt", "other.json5"}.indexOf(c.current));
        EXPECT_EQ(scripts.at(index), c.result);
        EXPECT_EQ(scripts_map.value(c.result, -1), index);
        EXPECT_EQ(scripts_map.size(), 4);
        EXPECT_EQ(test::read_file(QDir(scripts_path).filePath(c.result)), c.current);
    } else {
        EXPECT_EQ(scripts, (QStringList{"demo.json5", "notes.txt", "other.json5"}));
    }
}

const QStringList kUntouched{"demo.json5", "notes.txt", "other.json5"};

INSTANTIATE_TEST_SUITE_P(
    Table, RenameTest,
    ::testing::Values(
        RenameCase{"demo.json5",
                   "test",
                   false,
                   "Script renamed: Success",
                   "test.json5",
                   {"notes.txt", "other.json5", "test.json5"}},
        RenameCase{"demo.json5",
                   "test.txt",
                   false,
                   "Script renamed: Success",
                   "test.txt.json5",
                   {"notes.txt", "other.json5", "test.txt.json5"}},
        RenameCase{"notes.txt",
                   "plan",
                   false,
                   "Script renamed: Success",
                   "plan.txt",
                   {"demo.json5", "other.json5", "plan.txt"}},
        RenameCase{"demo.json5", "demo", false, "Script renamed: Success", "demo.json5", kUntouched},
        RenameCase{"demo.json5", "other", false,
                   "Cannot rename the script: A file with this name already exists; nothing was renamed.", "demo.json5",
                   kUntouched},
        RenameCase{"ghost.json5", "new", false, "Cannot rename the script: File not found: ", "ghost.json5",
                   kUntouched},
        RenameCase{"demo.json5", "   ", false, "Cannot rename the script: FNCBEOS", "demo.json5", kUntouched},
        RenameCase{"demo.json5", "", true, "Cannot rename the script: FNCBEOS", "demo.json5", kUntouched},
        RenameCase{"demo.json5", "../escaped", false,
                   "Cannot rename the script: A name cannot contain a path separator.", "demo.json5", kUntouched},
        RenameCase{"demo.json5", "sub/name", false, "Cannot rename the script: A name cannot contain a path separator.",
                   "demo.json5", kUntouched},
        RenameCase{"demo.json5", "..", false, "Cannot rename the script: A name cannot be . or ..", "demo.json5",
                   kUntouched},
        RenameCase{"demo.json5", ".", false, "Cannot rename the script: A name cannot be . or ..", "demo.json5",
                   kUntouched},
        RenameCase{"../demo.json5", "new", false, "Cannot rename the script: File not found: ", "../demo.json5",
                   kUntouched}));

TEST_F(FileDialogTest, PickSelectsAListedScriptByItsName) {
    FileDialog dialog(scripts, scripts_map, scripts_path);
    ModalUser user;
    user.pick = QDir(scripts_path).filePath("other.json5");
    dialog.choice_file();
    EXPECT_EQ(scripts_map["current_index"], 2);
    EXPECT_EQ(dialog.lineEdit->text(), "other.json5");

    // A cancelled picker changes nothing; a file outside the folder that is
    // not listed is refused with the reason.
    user.pick.clear();
    dialog.choice_file();
    EXPECT_TRUE(user.messages.isEmpty());
    test::write_file(folder.filePath("elsewhere.json5"), "{}");
    user.pick = folder.filePath("elsewhere.json5");
    dialog.choice_file();
    EXPECT_EQ(scripts_map["current_index"], 2);
    EXPECT_EQ(dialog.lineEdit->text(), "other.json5");
    ASSERT_EQ(user.messages.size(), 1);
    EXPECT_TRUE(user.messages.front().startsWith("Cannot choose the script: Only the scripts in "));

    // A file copied into the folder after the list was made is listed and chosen.
    test::write_file(QDir(scripts_path).filePath("copied.json5"), "{}");
    dialog.relist = [this] {
        scripts << "copied.json5";
        scripts_map["copied.json5"] = 3;
    };
    user.pick = QDir(scripts_path).filePath("copied.json5");
    dialog.choice_file();
    EXPECT_EQ(scripts_map["current_index"], 3);
    EXPECT_EQ(dialog.lineEdit->text(), "copied.json5");
    EXPECT_EQ(user.messages.size(), 1);
}

class EditTest : public FileDialogTest {
protected:
    void SetUp() override {
        FileDialogTest::SetUp();
        previous_path = qgetenv("PATH");
        bin = folder.filePath("bin");
        QDir().mkpath(bin);
        qputenv("PATH", bin.toLocal8Bit());
    }

    // An opener that notes its arguments, one a line, then stays until told
    // to go, as openers that wait for the editor do.
    void install_opener() {
        const QString opener = QDir(bin).filePath("xdg-open");
        test::write_file(opener, "#!/bin/sh\nPATH='" + previous_path.toStdString() +
                                     "'\n"
                                     "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                     folder.filePath("args.tmp").toStdString() + "\"\n" + "mv \"" +
                                     folder.filePath("args.tmp").toStdString() + "\" \"" +
                                     folder.filePath("args").toStdString() + "\"\n" + "i=0; while [ ! -e \"" +
                                     folder.filePath("go").toStdString() +
                                     "\" ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n" + "touch \"" +
                                     folder.filePath("gone").toStdString() + "\"\n");
        QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Lets the opener end, so it never outlives the temporary folder.
    void release_opener() {
        test::write_file(folder.filePath("go"), "");
        QElapsedTimer timer;
        timer.start();
        while (!QFileInfo::exists(folder.filePath("gone")) && timer.elapsed() < 20000) {
            QThread::msleep(10);
        }
    }

    std::string wait_for_args() {
        QElapsedTimer timer;
        timer.start();
        while (!QFileInfo::exists(folder.filePath("args")) && timer.elapsed() < 20000) {
            QThread::msleep(10);
        }
        return test::read_file(folder.filePath("args"));
    }

    QByteArray previous_path;
    QString bin;
};

TEST_F(EditTest, OpenerGetsThePathAsItsOnlyArgumentAndTheDialogDoesNotWait) {
    install_opener();
    const QString tricky = "a b; $(touch pwned) 'q'.json5";
    test::write_file(QDir(scripts_path).filePath(tricky), "{}");
    FileDialog dialog(scripts, scripts_map, scripts_path);
    dialog.lineEdit->setText(tricky);
    ModalUser user;
    dialog.edit_file();
    // The opener is still waiting for its editor, yet edit_file has returned.
    const std::string args = wait_for_args();
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("gone")));
    release_opener();
    EXPECT_EQ(args, QDir(scripts_path).filePath(tricky).toStdString() + "\n");
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("pwned")));
    EXPECT_FALSE(QFileInfo::exists(QDir(scripts_path).filePath("pwned")));
    EXPECT_TRUE(user.messages.isEmpty());
    EXPECT_EQ(dialog.lineEdit->text(), tricky);
}

TEST_F(EditTest, EmptyNameOpensTheFolderItself) {
    install_opener();
    FileDialog dialog(scripts, scripts_map, scripts_path);
    dialog.lineEdit->clear();
    dialog.edit_file();
    EXPECT_EQ(wait_for_args(), scripts_path.toStdString() + "\n");
    release_opener();
}

TEST_F(EditTest, FailuresNameTheirCauseAndKeepTheName) {
    FileDialog dialog(scripts, scripts_map, scripts_path);
    const QString name = dialog.lineEdit->text();
    ModalUser user;
    dialog.edit_file();
    EXPECT_THAT(user.messages,
                ElementsAre("Cannot edit the script: No program to open the file was found (xdg-open did not start)."));
    EXPECT_EQ(dialog.lineEdit->text(), name);

    // A file that is not there is named as the cause, before any opener.
    dialog.lineEdit->setText("ghost.json5");
    dialog.edit_file();
    EXPECT_EQ(user.messages.value(1), "Cannot edit the script: File not found: " +
                                          QDir::toNativeSeparators(QDir(scripts_path).filePath("ghost.json5")));
}

} // namespace
