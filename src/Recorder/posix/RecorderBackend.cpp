// Linux and macOS record through the platform's global input listener.
#include "Recorder/RecorderBackend.h"

#include "Recorder/UniversalRecorder.h"
#include "Util/Error.h"

#include <utility>

namespace reprisa::recorder {
namespace {

class PortableBackend : public RecorderBackend {
public:
    RecordSignal& record_signals() override { return recorder_.record_signals(); }
    bool can_listen(const InputListener* listener) const override { return listener != nullptr; }
    void setuphook(InputListener* listener, bool commandline) override {
        if (listener == nullptr) {
            throw Error("No input listener is available on this system, so input cannot be recorded");
        }
        recorder_.setuphook(*listener, commandline);
    }
    void pass_only_keys(std::vector<std::string> names) override { recorder_.pass_only_keys(std::move(names)); }

private:
    UniversalRecorder recorder_;
};

} // namespace

bool backend_serves(std::string_view os_name) {
    return os_name == "Linux" || os_name == "Darwin";
}

std::unique_ptr<RecorderBackend> make_backend() {
    return std::make_unique<PortableBackend>();
}

} // namespace reprisa::recorder
