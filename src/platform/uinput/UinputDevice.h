#pragma once

#include <memory>
#include <string>
#include <vector>

namespace reprisa::uinput {

// An absolute axis running from 0 to `maximum`.
struct AbsoluteAxis {
    unsigned code = 0; // ABS_ code
    int maximum = 0;
};

// What the virtual device can send: its key and button codes (EV_KEY), its
// relative axes (EV_REL) and its absolute axes (EV_ABS).
struct DeviceCapabilities {
    std::string name;
    std::vector<unsigned> keys;
    std::vector<unsigned> relative;
    std::vector<AbsoluteAxis> absolute;
    bool operator==(const DeviceCapabilities& other) const = default;
};

// The few calls playback makes of the kernel's uinput: the choice of events is
// made against this interface in plain C++, libevdev stands behind the real
// one, and tests use a recording fake. Owned by its synthesiser.
class UinputDevice {
public:
    virtual ~UinputDevice() = default;
    // Makes the device; throws with the device's path and the fix when that
    // cannot be done.
    virtual void create(const DeviceCapabilities& capabilities) = 0;
    virtual void write(unsigned type, unsigned code, int value) = 0;
    // Ends a frame: what was written since the last one reaches readers together.
    virtual void sync() = 0;
};

// The device through /dev/uinput with libevdev.
std::unique_ptr<UinputDevice> create_libevdev_device();

} // namespace reprisa::uinput
