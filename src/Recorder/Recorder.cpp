#include "Recorder/Recorder.h"

#include "Recorder/UniversalRecorder.h"
#include "Util/Log.h"
#ifdef _WIN32
#include "Recorder/WindowsRecorder.h"
#endif

#include <mutex>
#include <utility>

namespace reprisa::recorder {
namespace {

// What the front needs of a backend.
class Backend {
public:
    virtual ~Backend() = default;
    virtual RecordSignal& record_signals() = 0;
    virtual void setuphook(bool commandline) = 0;
    virtual void pass_only_keys(std::vector<std::string> /*names*/) {}
};

// Set up on the main thread at start; only the listener threads' callbacks run
// elsewhere, and they reach nothing here but the backend.
struct FrontState {
    std::unique_ptr<Backend> backend;
    // Declared after the backend so that its listener threads end before the
    // backend they call back into goes away.
    std::shared_ptr<InputListener> listener;
    std::shared_ptr<win32::Win32Input> windows;
    bool hooked = false;
};

FrontState& state() {
    static FrontState front_state;
    return front_state;
}

class PortableBackend : public Backend {
public:
    RecordSignal& record_signals() override { return recorder_.record_signals(); }
    void setuphook(bool commandline) override {
        if (!state().listener) {
            throw Error("No input listener is available on this system, so input cannot be recorded");
        }
        recorder_.setuphook(*state().listener, commandline);
    }
    void pass_only_keys(std::vector<std::string> names) override { recorder_.pass_only_keys(std::move(names)); }

private:
    UniversalRecorder recorder_;
};

#ifdef _WIN32
class HookBackend : public Backend {
public:
    explicit HookBackend(std::shared_ptr<win32::Win32Input> input)
        : recorder_(std::move(input), RecordScreen{ScreenWidth, ScreenHeight, flag_multiplemonitor}) {}
    RecordSignal& record_signals() override { return recorder_.record_signals(); }
    void setuphook(bool commandline) override { recorder_.setuphook(commandline); }

private:
    WindowsRecorder recorder_;
};

std::unique_ptr<Backend> windows_backend() {
    if (!state().windows) {
        throw Error("The Windows input functions are not available, so input cannot be recorded");
    }
    return std::make_unique<HookBackend>(state().windows);
}
#else
std::unique_ptr<Backend> windows_backend() {
    throw Error("The Windows recorder is not part of this build");
}
#endif

std::once_flag loaded;

void load(const std::string& os_name) {
    key_combination_trigger = key_combination_trigger_for(os_name);
    state().backend = os_name == "Windows" ? windows_backend() : std::make_unique<PortableBackend>();
}

Backend& backend() {
    std::call_once(loaded, [] { load(operating_system_name()); });
    return *state().backend;
}

} // namespace

void init_recorder_front(const std::string& os_name) {
    std::call_once(loaded, [&] { load(os_name); });
}

void use_input_listener(std::shared_ptr<InputListener> listener) {
    state().listener = std::move(listener);
}

void use_win32_input(std::shared_ptr<win32::Win32Input> input) {
    state().windows = std::move(input);
}

void setuphook(bool commandline) {
    Backend& recorder = backend();
    FrontState& front_state = state();
    if (front_state.hooked) {
        throw Error("The input listeners are already running");
    }
    recorder.setuphook(commandline);
    front_state.hooked = true;
}

void pass_only_keys(std::vector<std::string> names) {
    backend().pass_only_keys(std::move(names));
}

QMetaObject::Connection set_callback(const QObject* context, std::function<void(const ScriptEvent&)> callback) {
    return QObject::connect(&record_signals(), &RecordSignal::event_signal, context, std::move(callback));
}

QMetaObject::Connection set_cursor_pose_change(const QObject* context, std::function<void(double, double)> callback) {
    return QObject::connect(&record_signals(), &RecordSignal::cursor_pos_change, context, std::move(callback));
}

std::string position_notice() {
    const auto& listener = state().listener;
    if (!listener || !listener->positions_approximate()) {
        return {};
    }
    return "Recorded mouse positions are approximate: they are followed from the motion of mice and touchpads, "
           "which the desktop may accelerate";
}

void dispose() {
    QObject::disconnect(&record_signals(), &RecordSignal::event_signal, nullptr, nullptr);
}

RecordSignal& record_signals() {
    return backend().record_signals();
}

void RecorderFront::set_interval(int value) {
    mouse_interval_ms.store(value);
}

RecorderFront* front() {
    static RecorderFront instance;
    return &instance;
}

} // namespace reprisa::recorder

// The meta-object code is compiled here, not in a unit of its own that would
// read the same headers again.
#include "moc_Recorder.cpp"
