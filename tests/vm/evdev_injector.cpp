// Stops a player from outside, the way a user would, and says when: presses
// F9 on a keyboard of its own made through /dev/uinput, or sends a signal.
// Usage: evdev_injector f9 WAIT_MS
//        evdev_injector term PID WAIT_MS
//        evdev_injector plug WAIT_MS
//        evdev_injector as UID PROGRAM ARGUMENT...
// After WAIT_MS (and, for a keyboard, a second for listeners to open it) it
// prints "pressed SECONDS" on CLOCK_MONOTONIC just before the press or the
// signal, then presses and releases F9 or sends SIGTERM. "plug" types "a"
// on a keyboard that it unplugs at once, and prints nothing. "as" runs a
// program as a user without rights (UID, its group, no other groups).
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

namespace {

void print_now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("pressed %ld.%06ld\n", static_cast<long>(now.tv_sec), now.tv_nsec / 1000);
    std::fflush(stdout);
}

int press(unsigned key, int wait_ms) {
    libevdev* model = libevdev_new();
    libevdev_set_name(model, "Reprisa test keyboard");
    libevdev_enable_event_type(model, EV_KEY);
    for (unsigned code : {KEY_F9, KEY_A, KEY_LEFTSHIFT}) {
        libevdev_enable_event_code(model, EV_KEY, code, nullptr);
    }
    libevdev_uinput* device = nullptr;
    const int result = libevdev_uinput_create_from_device(model, LIBEVDEV_UINPUT_OPEN_MANAGED, &device);
    libevdev_free(model);
    if (result < 0) {
        std::fprintf(stderr, "evdev_injector: cannot create a keyboard: %s\n", std::strerror(-result));
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1000 + wait_ms));
    if (key == KEY_F9) {
        print_now();
    }
    libevdev_uinput_write_event(device, EV_KEY, key, 1);
    libevdev_uinput_write_event(device, EV_SYN, SYN_REPORT, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    libevdev_uinput_write_event(device, EV_KEY, key, 0);
    libevdev_uinput_write_event(device, EV_SYN, SYN_REPORT, 0);
    if (key == KEY_F9) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    libevdev_uinput_destroy(device);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "f9" && argc == 3) {
        return press(KEY_F9, std::atoi(argv[2]));
    }
    if (what == "as" && argc >= 4) {
        const auto id = static_cast<unsigned>(std::atoi(argv[2]));
        if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) {
            std::perror("evdev_injector: cannot change user");
            return 1;
        }
        execv(argv[3], argv + 3);
        std::perror("evdev_injector: cannot run the program");
        return 1;
    }
    if (what == "plug" && argc == 3) {
        return press(KEY_A, std::atoi(argv[2]));
    }
    if (what == "term" && argc == 4) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[3])));
        print_now();
        return kill(std::atoi(argv[2]), SIGTERM) == 0 ? 0 : 1;
    }
    std::fprintf(stderr, "usage: evdev_injector f9|plug WAIT_MS | evdev_injector term PID WAIT_MS\n");
    return 2;
}
