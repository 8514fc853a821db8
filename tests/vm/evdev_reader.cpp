// Reads the events of one input device straight from its /dev/input/eventN
// node, with no library between, and prints each as "type code value".
// Usage: evdev_reader DEVICE_NAME SECONDS [monotonic]
// It waits up to SECONDS for a device of that name to appear, then prints its
// events until SECONDS pass without one, and exits 0 if it saw any. With
// "monotonic", each line begins with the event's time on CLOCK_MONOTONIC.
#include <linux/input.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The eventN node of the device with this name, or an empty text.
std::string find_device(const std::string& name) {
    DIR* folder = opendir("/sys/class/input");
    if (folder == nullptr) {
        return {};
    }
    std::string found;
    while (dirent* entry = readdir(folder)) {
        const std::string node = entry->d_name;
        if (node.rfind("event", 0) != 0) {
            continue;
        }
        std::ifstream file("/sys/class/input/" + node + "/device/name");
        std::string line;
        if (std::getline(file, line) && line == name) {
            found = "/dev/input/" + node;
            break;
        }
    }
    closedir(folder);
    return found;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 4 && std::string(argv[3]) == "monotonic")) {
        std::fprintf(stderr, "usage: evdev_reader DEVICE_NAME SECONDS [monotonic]\n");
        return 2;
    }
    const std::string name = argv[1];
    const int seconds = std::atoi(argv[2]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int fd = -1;
    while (fd < 0 && std::chrono::steady_clock::now() < deadline) {
        const std::string node = find_device(name);
        if (!node.empty()) {
            fd = open(node.c_str(), O_RDONLY | O_CLOEXEC);
        }
        if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (fd < 0) {
        std::fprintf(stderr, "evdev_reader: no device named '%s' appeared\n", name.c_str());
        return 1;
    }
    const bool timed = argc == 4;
    int clock = CLOCK_MONOTONIC;
    if (timed && ioctl(fd, EVIOCSCLOCKID, &clock) != 0) {
        std::perror("evdev_reader: EVIOCSCLOCKID");
        return 1;
    }
    std::fprintf(stderr, "evdev_reader: reading '%s'\n", name.c_str());
    int seen = 0;
    pollfd wait{fd, POLLIN, 0};
    while (poll(&wait, 1, seconds * 1000) > 0) {
        input_event event{};
        const ssize_t got = read(fd, &event, sizeof event);
        if (got != static_cast<ssize_t>(sizeof event)) {
            break; // the device went away
        }
        if (timed) {
            std::printf("%ld.%06ld ", static_cast<long>(event.input_event_sec),
                        static_cast<long>(event.input_event_usec));
        }
        std::printf("%u %u %d\n", event.type, event.code, event.value);
        std::fflush(stdout);
        ++seen;
    }
    close(fd);
    return seen > 0 ? 0 : 1;
}
