#pragma once

#include "platform/uinput/UinputDevice.h"

#include <ostream>
#include <vector>

namespace reprisa::uinput {

// One event as the fake saw it; a frame's end is {0, 0, 0} (EV_SYN SYN_REPORT).
struct WrittenEvent {
    unsigned type = 0;
    unsigned code = 0;
    int value = 0;
    bool operator==(const WrittenEvent& other) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const WrittenEvent& event) {
    return out << "{" << event.type << ", " << event.code << ", " << event.value << "}";
}

// Stands in for /dev/uinput in tests: keeps the capabilities it was given and
// every event written. Shared with the test, which reads what the synthesiser
// owning it wrote.
class FakeUinputDevice : public UinputDevice {
public:
    struct Record {
        std::vector<DeviceCapabilities> created;
        std::vector<WrittenEvent> events;
    };

    explicit FakeUinputDevice(Record& record) : record_(record) {}
    void create(const DeviceCapabilities& capabilities) override { record_.created.push_back(capabilities); }
    void write(unsigned type, unsigned code, int value) override { record_.events.push_back({type, code, value}); }
    void sync() override { write(0, 0, 0); }

private:
    Record& record_;
};

} // namespace reprisa::uinput
