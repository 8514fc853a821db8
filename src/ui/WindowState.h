#pragma once

#include <QMetaType>

// The main window's states. UIFunc::updateStateSignal carries them; the
// values never change.
enum State : int {
    IDLE = 0,
    SETTING_HOT_KEYS = 1,
    RUNNING = 2,
    RECORDING = 3,
    PAUSE_RUNNING = 4,
    PAUSE_RECORDING = 5,
};

Q_DECLARE_METATYPE(State)

namespace reprisa {

// The window's state. Written only by UIFunc::update_state, which also makes
// the controls follow it; GUI thread only.
class WindowState {
public:
    State get() const { return current_; }
    void set(State state) { current_ = state; }

    bool idle() const { return current_ == IDLE; }
    bool playing() const { return current_ == RUNNING || current_ == PAUSE_RUNNING; }
    bool recording() const { return current_ == RECORDING || current_ == PAUSE_RECORDING; }

private:
    State current_ = IDLE;
};

} // namespace reprisa
