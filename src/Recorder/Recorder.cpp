#include "Recorder/Recorder.h"

#include "Recorder/RecorderBackend.h"
#include "Util/Log.h"

#include <mutex>
#include <utility>

namespace reprisa::recorder {
namespace {

// Set up on the main thread at start; only the listener threads' callbacks run
// elsewhere, and they reach nothing here but the backend.
struct FrontState {
    std::unique_ptr<RecorderBackend> backend;
    // Declared after the backend so that its listener threads end before the
    // backend they call back into goes away.
    std::shared_ptr<InputListener> listener;
    bool hooked = false;
};

FrontState& state() {
    static FrontState front_state;
    return front_state;
}

std::once_flag loaded;

void load(const std::string& os_name) {
    if (!backend_serves(os_name)) {
        throw Error("Unsupported platform '" + os_name + "'");
    }
    key_combination_trigger = key_combination_trigger_for(os_name);
    state().backend = make_backend();
}

RecorderBackend& backend() {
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

bool can_listen() {
    return backend().can_listen(state().listener.get());
}

void setuphook(bool commandline) {
    RecorderBackend& recorder = backend();
    FrontState& front_state = state();
    if (front_state.hooked) {
        throw Error("The input listeners are already running");
    }
    recorder.setuphook(front_state.listener.get(), commandline);
    front_state.hooked = true;
}

void pass_only_keys(std::vector<std::string> names) {
    backend().pass_only_keys(std::move(names));
}

void keep_hotkeys(const std::vector<std::string>& hotkeys) {
    if (!state().hooked) {
        return;
    }
    backend().keep_hotkeys(state().listener.get(), hotkeys);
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
