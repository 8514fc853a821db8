#pragma once

#include "input/InputListener.h"
#include "Recorder/globals.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// What the recorder front needs of the backend this build was made with. The
// layer's system subfolder makes it: posix/ the portable recorder on the
// platform's listener, windows/ the Windows hooks.
namespace reprisa::recorder {

class RecorderBackend {
public:
    virtual ~RecorderBackend() = default;
    virtual RecordSignal& record_signals() = 0;
    // `listener` is the platform's, null when it has none.
    virtual bool can_listen(const InputListener* listener) const = 0;
    // Throws reprisa::Error when no listener can run.
    virtual void setuphook(InputListener* listener, bool commandline) = 0;
    // A backend whose keys reach the receivers on their own thread passes them all.
    virtual void pass_only_keys(std::vector<std::string> /*names*/) {}
    // Keeps the hotkeys from the other applications where the backend can.
    virtual void keep_hotkeys(InputListener* listener, const std::vector<std::string>& hotkeys) {
        if (listener != nullptr) {
            listener->keep_hotkeys(hotkeys);
        }
    }
};

// Whether the backend records on the operating system of this name.
bool backend_serves(std::string_view os_name);

// Made once, when the front is loaded, after the event front has measured the
// screen.
std::unique_ptr<RecorderBackend> make_backend();

} // namespace reprisa::recorder
