#include "Recorder/globals.h"

#include "Util/Log.h"

namespace reprisa::recorder {

std::vector<std::string> key_combination_trigger;

std::vector<std::string> key_combination_trigger_for(const std::string& os_name) {
    if (os_name == "Windows") {
        return {"lwin", "lshift", "rshift", "lcontrol", "rcontrol", "lmenu", "rmenu"};
    }
    if (os_name == "Linux" || os_name == "Darwin") {
        return {"win", "shiftright", "shift", "ctrlright", "ctrl", "altright", "alt"};
    }
    throw Error("Unsupported platform '" + os_name + "'");
}

RecordSignal::RecordSignal(QObject* parent) : QObject(parent) {
    qRegisterMetaType<reprisa::ScriptEvent>();
}

} // namespace reprisa::recorder

// The meta-object code is compiled here, not in a unit of its own that would
// read the same headers again.
#include "moc_globals.cpp"
