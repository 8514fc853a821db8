#include "Recorder/Recorder.h"

#include "Util/Error.h"

#include <utility>

namespace reprisa::recorder {

RecorderFront::RecorderFront(std::shared_ptr<InputListener> listener) : listener_(std::move(listener)) {}

RecorderFront::~RecorderFront() {
    // The listener threads call back into the recorder: they end first.
    listener_.reset();
}

void RecorderFront::setuphook(bool commandline) {
    if (hooked_) {
        throw Error("The input listeners are already running");
    }
    if (!listener_) {
        throw Error("No input listener is available on this system, so input cannot be recorded");
    }
    recorder_.setuphook(*listener_, commandline);
    hooked_ = true;
}

void RecorderFront::pass_only_keys(std::vector<std::string> names) {
    recorder_.pass_only_keys(std::move(names));
}

void RecorderFront::keep_hotkeys(const std::vector<std::string>& hotkeys) {
    if (hooked_) {
        listener_->keep_hotkeys(hotkeys);
    }
}

QMetaObject::Connection RecorderFront::set_callback(const QObject* context,
                                                    std::function<void(const ScriptEvent&)> callback) {
    return QObject::connect(&record_signals(), &RecordSignal::event_signal, context, std::move(callback));
}

QMetaObject::Connection RecorderFront::set_cursor_pose_change(const QObject* context,
                                                              std::function<void(double, double)> callback) {
    return QObject::connect(&record_signals(), &RecordSignal::cursor_pos_change, context, std::move(callback));
}

std::string RecorderFront::position_notice() const {
    if (!listener_ || !listener_->positions_approximate()) {
        return {};
    }
    return "Recorded mouse positions are approximate: they are followed from the motion of mice and touchpads, "
           "which the desktop may accelerate";
}

void RecorderFront::dispose() {
    QObject::disconnect(&record_signals(), &RecordSignal::event_signal, nullptr, nullptr);
}

void RecorderFront::set_interval(int value) {
    mouse_interval_ms.store(value);
}

std::shared_ptr<RecorderFront> init_recorder_front(std::shared_ptr<InputListener> listener,
                                                   const std::string& os_name) {
    key_combination_trigger = key_combination_trigger_for(os_name);
    return std::make_shared<RecorderFront>(std::move(listener));
}

} // namespace reprisa::recorder

// The meta-object code is compiled here, not in a unit of its own that would
// read the same headers again.
#include "moc_Recorder.cpp"
