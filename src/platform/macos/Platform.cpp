#include "input/Platform.h"

#include "Util/Error.h"
#include "Util/Utf8.h"
#include "input/DesktopView.h"
#include "input/KeyVocabulary.h"
#include "platform/macos/Quartz.h"
#include "platform/macos/QuartzListener.h"
#include "platform/macos/QuartzSynthesizer.h"

namespace reprisa {

// This system has one way to play and record: --backend names none.
std::vector<BackendKind> selectable_backends() {
    return {};
}

Backend configure_input(const InputOptions& options) {
    check_backend_served(options.backend, std::array{BackendKind::macos});
    Backend backend;
    backend.kind = BackendKind::macos;
    backend.reason = "this system has one way to play and record";
    // Posting needs the Accessibility right; without it the system drops
    // posted events without a word, so a run would seem to play and do nothing.
    backend.create_input_synthesizer = []() -> std::shared_ptr<InputSynthesizer> {
        if (!AXIsProcessTrusted()) {
            throw Error(mac::kNoAccessibility);
        }
        return std::make_shared<mac::QuartzSynthesizer>();
    };
    // Listening needs Input Monitoring; asked at start rather than when the
    // first tap is refused.
    backend.create_input_listener = []() -> std::shared_ptr<InputListener> {
        if (!CGPreflightListenEventAccess()) {
            throw Error(mac::kNoInputMonitoring);
        }
        return std::make_shared<mac::QuartzListener>();
    };
    // Windows and pixels through Quartz are not built yet: plugins are told so.
    backend.create_desktop_view = [] { return std::make_shared<UnavailableDesktopView>(); };
    backend.recording_input_problem = [] { return std::string(); };
    return backend;
}

// A special key that macOS has, or any single character (typed by its text).
bool playable_key_name(std::string_view name) {
    if (keys::keysym_for_name(name)) {
        return keys::mac_key_for_name(name).has_value();
    }
    return utf8::decode(name).size() == 1;
}

} // namespace reprisa
