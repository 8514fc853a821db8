#pragma once

#include <QMetaType>

// The main window's states. The runner receives them through updateStateSignal,
// so the values are part of the cross-thread contract and never change.
enum State : int {
    IDLE = 0,
    SETTING_HOT_KEYS = 1,
    RUNNING = 2,
    RECORDING = 3,
    PAUSE_RUNNING = 4,
    PAUSE_RECORDING = 5,
};

Q_DECLARE_METATYPE(State)
