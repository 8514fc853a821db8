// Windows records through the system's low-level hooks; the platform has no
// listener here.
#include "Recorder/RecorderBackend.h"

#include "Recorder/windows/WindowsRecorder.h"
#include "platform/windows/Win32Input.h"

namespace reprisa::recorder {
namespace {

class HookBackend : public RecorderBackend {
public:
    HookBackend() : recorder_(create_win32_input(), RecordScreen{ScreenWidth, ScreenHeight, flag_multiplemonitor}) {}
    RecordSignal& record_signals() override { return recorder_.record_signals(); }
    bool can_listen(const InputListener* /*listener*/) const override { return true; }
    void setuphook(InputListener* /*listener*/, bool commandline) override { recorder_.setuphook(commandline); }
    void keep_hotkeys(InputListener* /*listener*/, const std::vector<std::string>& hotkeys) override {
        recorder_.keep_hotkeys(hotkeys);
    }

private:
    WindowsRecorder recorder_;
};

} // namespace

bool backend_serves(std::string_view os_name) {
    return os_name == "Windows";
}

std::unique_ptr<RecorderBackend> make_backend() {
    return std::make_unique<HookBackend>();
}

} // namespace reprisa::recorder
