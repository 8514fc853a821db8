// Makes one input device of its own through /dev/uinput, with no library
// between, and writes the events of a small text file to it, as a second
// keyboard and mouse would send them; the device goes away when it ends (an
// unplug, to whoever reads it).
// Usage: input_device DEVICE_NAME FILE [WxH]
// With WxH the pointer is absolute (0 to W-1, 0 to H-1, as a tablet), else
// relative with both wheels, as a mouse. Every device has the keyboard's keys
// and the left, right, middle and side buttons.
// The file has one step a line:
//   TYPE CODE VALUE   one event, numbers as linux/input-event-codes.h gives
//                     them ("0 0 0" is the report that ends a frame)
//   wait MS           a pause
//   await PATH        waits, at most 60 s, until PATH exists
//   # ...             a comment; blank lines are skipped too
// Exits 0 when every step was done, 1 on any failure, 2 on a usage error.
#include <linux/input.h>
#include <linux/uinput.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool fail(const std::string& what) {
    std::fprintf(stderr, "input_device: %s: %s\n", what.c_str(), std::strerror(errno));
    return false;
}

bool enable(int fd, unsigned long request, int code) {
    return ioctl(fd, request, code) == 0 || fail("cannot enable code " + std::to_string(code));
}

bool set_up(int fd, const std::string& name, int width, int height) {
    bool ok = enable(fd, UI_SET_EVBIT, EV_KEY) && enable(fd, UI_SET_EVBIT, EV_SYN);
    for (int key = KEY_ESC; ok && key <= KEY_MICMUTE; ++key) {
        ok = enable(fd, UI_SET_KEYBIT, key);
    }
    for (int button : {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, BTN_SIDE}) {
        ok = ok && enable(fd, UI_SET_KEYBIT, button);
    }
    if (width > 0) {
        ok = ok && enable(fd, UI_SET_EVBIT, EV_ABS) && enable(fd, UI_SET_PROPBIT, INPUT_PROP_DIRECT);
        for (auto [axis, size] : {std::pair{ABS_X, width}, std::pair{ABS_Y, height}}) {
            uinput_abs_setup abs{};
            abs.code = static_cast<__u16>(axis);
            abs.absinfo.maximum = size - 1;
            ok = ok && (ioctl(fd, UI_ABS_SETUP, &abs) == 0 || fail("cannot set up an axis"));
        }
    } else {
        ok = ok && enable(fd, UI_SET_EVBIT, EV_REL);
        for (int axis : {REL_X, REL_Y, REL_WHEEL, REL_HWHEEL}) {
            ok = ok && enable(fd, UI_SET_RELBIT, axis);
        }
    }
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    setup.id.vendor = 0x1234;
    setup.id.product = width > 0 ? 0x2 : 0x1;
    std::snprintf(setup.name, sizeof setup.name, "%s", name.c_str());
    return ok && (ioctl(fd, UI_DEV_SETUP, &setup) == 0 || fail("cannot set up the device")) &&
           (ioctl(fd, UI_DEV_CREATE) == 0 || fail("cannot create the device"));
}

bool inject(int fd, int type, int code, int value) {
    input_event event{};
    event.type = static_cast<__u16>(type);
    event.code = static_cast<__u16>(code);
    event.value = value;
    return write(fd, &event, sizeof event) == static_cast<ssize_t>(sizeof event) || fail("cannot write an event");
}

bool await_file(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    struct stat status {};
    while (stat(path.c_str(), &status) != 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "input_device: %s did not appear\n", path.c_str());
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool run_steps(int fd, std::istream& steps) {
    std::string line;
    for (int number = 1; std::getline(steps, line); ++number) {
        std::istringstream words(line);
        std::string first;
        if (!(words >> first) || first[0] == '#') {
            continue;
        }
        bool ok = false;
        if (first == "wait") {
            int ms = -1;
            ok = static_cast<bool>(words >> ms) && ms >= 0;
            if (ok) {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            }
        } else if (first == "await") {
            std::string path;
            ok = static_cast<bool>(words >> path) && await_file(path);
        } else {
            int code = 0;
            int value = 0;
            char* end = nullptr;
            const long type = std::strtol(first.c_str(), &end, 10);
            ok = *end == '\0' && static_cast<bool>(words >> code >> value) &&
                 inject(fd, static_cast<int>(type), code, value);
        }
        if (!ok) {
            std::fprintf(stderr, "input_device: line %d cannot be done: %s\n", number, line.c_str());
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int width = 0;
    int height = 0;
    if ((argc != 3 && argc != 4) ||
        (argc == 4 && (std::sscanf(argv[3], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0))) {
        std::fprintf(stderr, "usage: input_device DEVICE_NAME FILE [WxH]\n");
        return 2;
    }
    std::ifstream steps(argv[2]);
    if (!steps) {
        std::fprintf(stderr, "input_device: cannot read %s\n", argv[2]);
        return 1;
    }
    const int fd = open("/dev/uinput", O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        fail("cannot open /dev/uinput");
        return 1;
    }
    bool ok = set_up(fd, argv[1], width, height);
    if (ok) {
        std::fprintf(stderr, "input_device: made '%s'\n", argv[1]);
        ok = run_steps(fd, steps);
        ioctl(fd, UI_DEV_DESTROY);
    }
    close(fd);
    return ok ? 0 : 1;
}
