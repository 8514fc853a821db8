#pragma once

#include "Event/ScriptEvent.h"
#include "Recorder/globals.h"
#include "Util/Paths.h"
#include "platform/fake/RecordingSynthesizer.h"
#include "support/ProcessState.h"
#include "support/TestSupport.h"
#include "ui/UIFunc.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

namespace reprisa::test {

// A synthesiser the GUI thread may count while a runner plays.
class CountingSynthesizer : public RecordingSynthesizer {
public:
    CountingSynthesizer() {
        after_call = [this] { count = calls.size(); };
    }
    std::atomic<std::size_t> count{0};
};

// The window's files in `folder`: the program beside them, the assets of this
// build, the user's data folder inside, and a screen of 1920 by 1080 pixels.
inline void place_window_in(const QTemporaryDir& folder) {
    set_program_path(folder.filePath("reprisa"));
    qputenv("REPRISA_DATA_ROOT", REPRISA_BINARY_DIR);
    qputenv("XDG_DATA_HOME", folder.filePath("data").toUtf8());
    ScreenWidth = 1920;
    ScreenHeight = 1080;
    flag_multiplemonitor = false;
}

// A test of the window as people use it: its files placed in `folder`, the
// hotkeys of Linux, no script listed yet and the log captured. `window` is
// closed when the test ends, before the process is put back as it was.
class WindowFixture : public ProcessStateTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        place_window_in(folder);
        recorder::key_combination_trigger = recorder::key_combination_trigger_for("Linux");
        scripts_map = {{"current_index", 0}};
        synthesizer = std::make_shared<CountingSynthesizer>();
        log = capture_log();
    }
    void TearDown() override { window.reset(); }

    std::shared_ptr<CountingSynthesizer> synthesizer;
    std::shared_ptr<CapturingSink> log;
    std::unique_ptr<UIFunc> window;
};

// Delivers the GUI thread's events until `done` holds, for at most `limit`;
// gives whether it holds.
inline bool process_events_until(const std::function<bool()>& done,
                                 std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

} // namespace reprisa::test
