#pragma once

#include "Event/ScriptEvent.h"
#include "Recorder/RecordingState.h"
#include "Recorder/globals.h"
#include "Util/Paths.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace reprisa::test {

// What a test may change of the whole process, kept when made and put back
// when gone: the current folder, the screen events scale to, the recorder's
// settings, the environment the paths are read from and the default logger.
// The program path, which cannot be read back, is set back to none, as a test
// program starts.
class ProcessState {
public:
    ProcessState()
        : directory_(QDir::currentPath()), screen_width_(ScreenWidth), screen_height_(ScreenHeight),
          multiple_monitor_(flag_multiplemonitor), mouse_interval_ms_(recorder::mouse_interval_ms.load()),
          key_combination_trigger_(recorder::key_combination_trigger), logger_(spdlog::default_logger()) {
        for (const char* name : {"PATH", "REPRISA_DATA_ROOT", "XDG_DATA_HOME"}) {
            environment_.emplace_back(name,
                                      qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        }
    }
    ~ProcessState() {
        QDir::setCurrent(directory_);
        set_program_path(QString());
        ScreenWidth = screen_width_;
        ScreenHeight = screen_height_;
        flag_multiplemonitor = multiple_monitor_;
        recorder::mouse_interval_ms = mouse_interval_ms_;
        recorder::key_combination_trigger = key_combination_trigger_;
        for (const auto& [name, value] : environment_) {
            if (value) {
                qputenv(name, *value);
            } else {
                qunsetenv(name);
            }
        }
        spdlog::set_default_logger(logger_);
    }
    ProcessState(const ProcessState&) = delete;
    ProcessState& operator=(const ProcessState&) = delete;

private:
    QString directory_;
    int screen_width_;
    int screen_height_;
    bool multiple_monitor_;
    int mouse_interval_ms_;
    std::vector<std::string> key_combination_trigger_;
    std::vector<std::pair<const char*, std::optional<QByteArray>>> environment_;
    std::shared_ptr<spdlog::logger> logger_;
};

// A test with a folder of its own that puts the process back as it found it.
// The state is put back after the test's own members are gone (a window that
// saves its settings on close still sees its folder), then the folder goes.
class ProcessStateTest : public ::testing::Test {
protected:
    // The program as if it lay in `folder`: its plugins and settings are there.
    void place_program() { set_program_path(folder.filePath("reprisa")); }
    // ...and `folder` is the current one, where scripts named alone are found.
    void work_in_folder() {
        QDir::setCurrent(folder.path());
        place_program();
    }

    QTemporaryDir folder;

private:
    ProcessState saved_;
};

} // namespace reprisa::test
