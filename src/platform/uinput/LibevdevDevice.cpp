#include "platform/uinput/UinputDevice.h"

#include "Util/Error.h"

#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

namespace reprisa::uinput {
namespace {

constexpr const char* kPath = "/dev/uinput";
constexpr std::chrono::milliseconds kPickUp{500};

std::string open_failure(int error) {
    std::string message = std::string("Cannot open ") + kPath + ": " + std::strerror(error) + ". ";
    if (error == ENOENT || error == ENODEV || error == ENXIO) {
        return message + "The kernel's uinput module makes it: load it with 'sudo modprobe uinput'.";
    }
    if (error == EACCES || error == EPERM) {
        return message + "Playing through uinput needs write access to it: add yourself to the input group "
                         "('sudo usermod -aG input $USER', then log in again) with the udev rule that gives the group "
                         "the device (KERNEL==\"uinput\", GROUP=\"input\", MODE=\"0660\"), or run as root.";
    }
    return message;
}

// Owned by the synthesiser that made it; one thread at a time.
class LibevdevDevice final : public UinputDevice {
public:
    ~LibevdevDevice() override {
        if (device_ != nullptr) {
            libevdev_uinput_destroy(device_);
        }
        if (fd_ >= 0) {
            close(fd_);
        }
    }

    void create(const DeviceCapabilities& capabilities) override {
        struct Template {
            libevdev* dev = libevdev_new();
            ~Template() { libevdev_free(dev); }
        } model;
        if (model.dev == nullptr) {
            throw Error("Cannot describe the uinput device: out of memory");
        }
        libevdev_set_name(model.dev, capabilities.name.c_str());
        libevdev_set_id_bustype(model.dev, BUS_VIRTUAL);
        libevdev_enable_event_type(model.dev, EV_SYN);
        libevdev_enable_event_type(model.dev, EV_KEY);
        for (unsigned code : capabilities.keys) {
            libevdev_enable_event_code(model.dev, EV_KEY, code, nullptr);
        }
        libevdev_enable_event_type(model.dev, EV_REL);
        for (unsigned code : capabilities.relative) {
            libevdev_enable_event_code(model.dev, EV_REL, code, nullptr);
        }
        libevdev_enable_event_type(model.dev, EV_ABS);
        for (const AbsoluteAxis& axis : capabilities.absolute) {
            input_absinfo info{};
            info.maximum = axis.maximum;
            libevdev_enable_event_code(model.dev, EV_ABS, axis.code, &info);
        }

        fd_ = open(kPath, O_RDWR | O_CLOEXEC);
        if (fd_ < 0) {
            throw Error(open_failure(errno));
        }
        const int result = libevdev_uinput_create_from_device(model.dev, fd_, &device_);
        if (result < 0) {
            device_ = nullptr;
            throw Error(std::string("Cannot create a device through ") + kPath + ": " + std::strerror(-result));
        }
        // A reader sees only what is written after it opened the new device,
        // and compositors open it once udev has announced it: events of the
        // first moments would be lost to them.
        std::this_thread::sleep_for(kPickUp);
    }

    void write(unsigned type, unsigned code, int value) override {
        const int result = libevdev_uinput_write_event(device_, type, code, value);
        if (result < 0) {
            throw Error(std::string("Writing to ") + kPath + " failed: " + std::strerror(-result));
        }
    }

    void sync() override { write(EV_SYN, SYN_REPORT, 0); }

private:
    int fd_ = -1;
    libevdev_uinput* device_ = nullptr;
};

} // namespace

std::unique_ptr<UinputDevice> create_libevdev_device() {
    return std::make_unique<LibevdevDevice>();
}

} // namespace reprisa::uinput
