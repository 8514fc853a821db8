#include "platform/linux/InputDevices.h"

#include "platform/evdev/EvdevDecoder.h"
#include "platform/evdev/EvdevTraits.h"
#include "platform/uinput/UinputSynthesizer.h"

#include <libevdev/libevdev.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace reprisa {
namespace {

// What the listener would take from the device at `path`; nothing when it
// cannot be opened (`error` then holds why).
bool usable(const std::string& path, int& error) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    libevdev* device = nullptr;
    if (libevdev_new_from_fd(fd, &device) < 0) {
        close(fd);
        error = 0;
        return false;
    }
    const evdev::DeviceTraits traits = evdev::traits_of(device);
    libevdev_free(device);
    close(fd);
    const evdev::DeviceUse use = evdev::classify(traits, UinputSynthesizer::kDeviceName);
    error = 0;
    return use.keys || use.pointer;
}

} // namespace

std::string input_devices_problem(const std::string& folder) {
    const std::string looked =
        "No keyboard or mouse to record from: looked for one that can be read among " + folder + "/event*, and ";
    const std::string fix = ". Listening through " + folder +
                            " needs read access to its keyboards and mice: add yourself to the input group "
                            "('sudo usermod -aG input $USER', then log in again), or run as root; without such "
                            "devices, record with --backend x11.";
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) {
        return looked + folder + " cannot be read (" + std::strerror(errno) + ")" + fix;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(listing)) {
        if (std::strncmp(entry->d_name, "event", 5) == 0) {
            names.emplace_back(entry->d_name);
        }
    }
    closedir(listing);
    std::sort(names.begin(), names.end());
    std::string denied;
    std::size_t unreadable = 0;
    for (const std::string& name : names) {
        int error = 0;
        if (usable(folder + "/" + name, error)) {
            return {};
        }
        if (error != 0) {
            ++unreadable;
            if (denied.empty()) {
                denied = folder + "/" + name + ": " + std::strerror(error);
            }
        }
    }
    if (names.empty()) {
        return looked + "there is no event device there" + fix;
    }
    std::string found = std::to_string(names.size()) + " event device" + (names.size() == 1 ? "" : "s");
    if (unreadable > 0) {
        found += ", " + std::to_string(unreadable) + " of them unreadable (" + denied + ")";
    }
    return looked + found + ", none of them a readable keyboard or mouse" + fix;
}

} // namespace reprisa
