// Makes one input device of its own through /dev/uinput, with no library
// between, and writes the events of a small text file to it, as a second
// keyboard and mouse would send them; the device goes away when it ends (an
// unplug, to whoever reads it).
// Usage: input_device DEVICE_NAME FILE [WxH | MIN:MAX]
// With WxH the pointer is absolute (0 to W-1, 0 to H-1, as a tablet), with
// MIN:MAX absolute on that range for both axes, else relative with both
// wheels, as a mouse. Every device has the keyboard's keys and the left,
// right, middle and side buttons.
// The file has one step a line:
//   TYPE CODE VALUE   one event, numbers as linux/input-event-codes.h gives
//                     them ("0 0 0" is the report that ends a frame)
//   wait MS           a pause
//   await PATH        waits, at most 60 s, until PATH exists
//   mark TEXT         prints "input_device: TEXT at HH:MM:SS.mmm" (wall clock,
//                     as the log's lines) to standard error
//   flood MS          for MS milliseconds, as fast as it can: frames of a
//                     wheel step up (on a mouse), a left click and a press
//                     and release of A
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

#include <ctime>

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

struct Axes {
    bool absolute = false;
    int minimum[2] = {0, 0};
    int maximum[2] = {0, 0};
};

bool set_up(int fd, const std::string& name, const Axes& axes) {
    bool ok = enable(fd, UI_SET_EVBIT, EV_KEY) && enable(fd, UI_SET_EVBIT, EV_SYN);
    for (int key = KEY_ESC; ok && key <= KEY_MICMUTE; ++key) {
        ok = enable(fd, UI_SET_KEYBIT, key);
    }
    for (int button : {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, BTN_SIDE}) {
        ok = ok && enable(fd, UI_SET_KEYBIT, button);
    }
    if (axes.absolute) {
        ok = ok && enable(fd, UI_SET_EVBIT, EV_ABS) && enable(fd, UI_SET_PROPBIT, INPUT_PROP_DIRECT);
        for (int axis : {ABS_X, ABS_Y}) {
            uinput_abs_setup abs{};
            abs.code = static_cast<__u16>(axis);
            abs.absinfo.minimum = axes.minimum[axis];
            abs.absinfo.maximum = axes.maximum[axis];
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
    setup.id.product = axes.absolute ? 0x2 : 0x1;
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

bool flood(int fd, int ms, bool wheel) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (!((!wheel || (inject(fd, EV_REL, REL_WHEEL, 1) && inject(fd, EV_SYN, SYN_REPORT, 0))) &&
              inject(fd, EV_KEY, BTN_LEFT, 1) && inject(fd, EV_SYN, SYN_REPORT, 0) && inject(fd, EV_KEY, BTN_LEFT, 0) &&
              inject(fd, EV_SYN, SYN_REPORT, 0) && inject(fd, EV_KEY, KEY_A, 1) && inject(fd, EV_SYN, SYN_REPORT, 0) &&
              inject(fd, EV_KEY, KEY_A, 0) && inject(fd, EV_SYN, SYN_REPORT, 0))) {
            return false;
        }
    }
    return true;
}

bool run_steps(int fd, std::istream& steps, bool wheel) {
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
        } else if (first == "mark") {
            timespec now{};
            clock_gettime(CLOCK_REALTIME, &now);
            tm local{};
            localtime_r(&now.tv_sec, &local);
            char stamp[32];
            std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
            std::fprintf(stderr, "input_device: %s at %s.%03ld\n", line.substr(line.find("mark") + 5).c_str(), stamp,
                         now.tv_nsec / 1000000);
            ok = true;
        } else if (first == "flood") {
            int ms = -1;
            ok = static_cast<bool>(words >> ms) && ms >= 0 && flood(fd, ms, wheel);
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
    Axes axes;
    if (argc == 4) {
        int first = 0;
        int second = 0;
        if (std::sscanf(argv[3], "%dx%d", &first, &second) == 2 && first > 0 && second > 0) {
            axes = {true, {0, 0}, {first - 1, second - 1}};
        } else if (std::sscanf(argv[3], "%d:%d", &first, &second) == 2 && first < second) {
            axes = {true, {first, first}, {second, second}};
        } else {
            argc = 0;
        }
    }
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: input_device DEVICE_NAME FILE [WxH | MIN:MAX]\n");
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
    bool ok = set_up(fd, argv[1], axes);
    if (ok) {
        std::fprintf(stderr, "input_device: made '%s'\n", argv[1]);
        ok = run_steps(fd, steps, !axes.absolute);
        ioctl(fd, UI_DEV_DESTROY);
    }
    close(fd);
    return ok ? 0 : 1;
}
