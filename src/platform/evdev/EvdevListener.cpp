#include "platform/evdev/EvdevListener.h"

#include "platform/evdev/EvdevDecoder.h"
#include "platform/evdev/EvdevTraits.h"
#include "platform/uinput/UinputSynthesizer.h"
#include "Util/Error.h"
#include "Util/Log.h"

#include <libevdev/libevdev.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <thread>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace reprisa {
namespace {

using Clock = std::chrono::steady_clock;

// udev gives a new node its group a moment after the kernel makes it; until
// then it may be readable by root only.
constexpr std::chrono::milliseconds kRightsGrace{3000};
constexpr int kRetryMs = 50;
// Events taken from one device before the others and the stop get their turn.
constexpr int kEventsPerTurn = 512;

std::string rights_failure(const std::string& path, int error) {
    return "Cannot read " + path + ": " + std::strerror(error) +
           ". Listening through /dev/input needs read access to its devices: add yourself to the input group "
           "('sudo usermod -aG input $USER', then log in again), or run as root.";
}

bool is_event_node(const std::string& name) {
    return name.rfind("event", 0) == 0;
}

// A device's name as sysfs gives it to everyone, without opening its node.
std::string sysfs_name(const std::string& node) {
    std::ifstream file("/sys/class/input/" + node + "/device/name");
    std::string name;
    std::getline(file, name);
    return name;
}

} // namespace

evdev::DeviceTraits evdev::traits_of(libevdev* device) {
    evdev::DeviceTraits traits;
    const char* name = libevdev_get_name(device);
    traits.name = name != nullptr ? name : "";
    for (const auto& [type, last] :
         {std::pair{EV_KEY, KEY_MAX}, std::pair{EV_REL, REL_MAX}, std::pair{EV_ABS, ABS_MAX}}) {
        if (!libevdev_has_event_type(device, type)) {
            continue;
        }
        for (unsigned code = 0; code <= unsigned(last); ++code) {
            if (libevdev_has_event_code(device, type, code)) {
                traits.codes.emplace(type, code);
                if (type == EV_ABS) {
                    const input_absinfo* info = libevdev_get_abs_info(device, code);
                    traits.ranges[code] = {info->minimum, info->maximum};
                }
            }
        }
    }
    for (unsigned property = 0; property <= INPUT_PROP_MAX; ++property) {
        if (libevdev_has_property(device, property)) {
            traits.properties.insert(property);
        }
    }
    return traits;
}

// One started listener: its devices, the inotify watch on their folder, and
// the thread that reads them. Made and destroyed on the listener's owner
// thread; after the constructor, everything but `wake_` belongs to the thread.
class EvdevListener::Watch {
public:
    Watch(EvdevListener& owner, bool keys, bool pointer)
        : directory_(owner.directory_), keys_(keys), pointer_(pointer), relative_seen_(owner.relative_seen_),
          decoder_(owner.width_, owner.height_, owner.layout_, owner.keymap_text_) {}

    evdev::EvdevDecoder& decoder() { return decoder_; }

    // Opens the devices present and starts the thread; throws when one cannot
    // be read for want of rights.
    void start() {
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        inotify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (wake_ < 0 || inotify_ < 0) {
            throw Error(std::string("Cannot watch ") + directory_ + ": " + std::strerror(errno));
        }
        watch_folder(false);
        hot_plugged_ = true;
        thread_ = std::thread([this] { catch_all("listen through " + directory_, [this] { run(); }); });
    }

    ~Watch() {
        if (thread_.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
            thread_.join();
        }
        for (auto& [fd, device] : devices_) {
            libevdev_free(device.evdev);
            close(fd);
        }
        for (int fd : {wake_, inotify_}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }

    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

private:
    struct Device {
        libevdev* evdev = nullptr;
        std::string path;
        std::string name;
    };
    enum class Opened { Yes, Unused, Denied };

    // Watches the folder, or its parent until the folder appears (the kernel
    // makes it with the first input device), and opens what is there. A node
    // without rights is an error at start, and waits for udev on the thread.
    void watch_folder(bool on_thread) {
        folder_watch_ = inotify_add_watch(inotify_, directory_.c_str(), IN_CREATE | IN_ATTRIB | IN_DELETE);
        if (folder_watch_ < 0) {
            const std::string parent = directory_.substr(0, directory_.find_last_of('/'));
            parent_watch_ = inotify_add_watch(inotify_, parent.empty() ? "/" : parent.c_str(), IN_CREATE);
            spdlog::debug("{} is not there yet; waiting for it", directory_);
            return;
        }
        DIR* folder = opendir(directory_.c_str());
        if (folder == nullptr) {
            return;
        }
        std::vector<std::string> names;
        while (dirent* entry = readdir(folder)) {
            if (is_event_node(entry->d_name)) {
                names.emplace_back(entry->d_name);
            }
        }
        closedir(folder);
        for (const std::string& name : names) {
            if (open_node(name) == Opened::Denied) {
                if (!on_thread) {
                    throw Error(rights_failure(directory_ + "/" + name, denied_errno_));
                }
                pending_.emplace(name, Clock::now() + kRightsGrace);
            }
        }
    }

    bool is_open(const std::string& name) const {
        const std::string path = directory_ + "/" + name;
        return std::any_of(devices_.begin(), devices_.end(),
                           [&](const auto& entry) { return entry.second.path == path; });
    }

    // The node's descriptor, from which the kernel keeps its events for us;
    // else why there is none, in `failed`.
    int open_fd(const std::string& name, Opened& failed) {
        const std::string path = directory_ + "/" + name;
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            if (errno == EACCES || errno == EPERM) {
                denied_errno_ = errno;
                // Our own device's node may be root's alone; it is not listened to anyway.
                failed = sysfs_name(name) == UinputSynthesizer::kDeviceName ? Opened::Unused : Opened::Denied;
            } else {
                spdlog::debug("Cannot open {}: {}", path, std::strerror(errno));
                failed = Opened::Unused;
            }
        }
        return fd;
    }

    Opened open_node(const std::string& name) {
        if (is_open(name)) {
            return Opened::Yes;
        }
        Opened failed = Opened::Unused;
        const int fd = open_fd(name, failed);
        return fd < 0 ? failed : set_up(name, fd);
    }

    // Keeps an open node when it is a device this listener uses, else closes it.
    Opened set_up(const std::string& name, int fd) {
        const std::string path = directory_ + "/" + name;
        libevdev* evdev = nullptr;
        if (libevdev_new_from_fd(fd, &evdev) < 0) {
            close(fd);
            return Opened::Unused;
        }
        const evdev::DeviceTraits traits = evdev::traits_of(evdev);
        evdev::DeviceUse use = evdev::classify(traits, UinputSynthesizer::kDeviceName);
        use.keys = use.keys && keys_;
        use.pointer = use.pointer && pointer_;
        use.touchpad = use.touchpad && use.pointer;
        if (!use.keys && !use.pointer) {
            libevdev_free(evdev);
            close(fd);
            return Opened::Unused;
        }
        // Motion by counts: where the desktop puts the pointer is only followed.
        if (use.pointer && (use.touchpad || traits.has(EV_REL, REL_X))) {
            relative_seen_ = true;
        }
        decoder_.add_device(fd, traits, use);
        // A keyboard plugged in while listening may have a key down already (a
        // stop key pressed at once): it is heard as pressed. The decoder takes
        // the press the kernel may still hold for it as the same one.
        if (hot_plugged_ && use.keys) {
            for (unsigned code = 0; code <= KEY_MAX; ++code) {
                if (traits.has(EV_KEY, code) && libevdev_get_event_value(evdev, EV_KEY, code) == 1) {
                    decoder_.event(fd, EV_KEY, code, 1);
                }
            }
        }
        devices_.emplace(fd, Device{evdev, path, traits.name});
        spdlog::debug("Listening to input device '{}' ({})", traits.name, path);
        return Opened::Yes;
    }

    void forget(int fd) {
        const auto found = devices_.find(fd);
        spdlog::warn("Input device '{}' ({}) went away; listening goes on with the others", found->second.name,
                     found->second.path);
        decoder_.remove_device(fd);
        libevdev_free(found->second.evdev);
        devices_.erase(found);
        close(fd);
    }

    void run() {
        std::vector<pollfd> fds;
        for (;;) {
            fds.clear();
            fds.push_back({wake_, POLLIN, 0});
            fds.push_back({inotify_, POLLIN, 0});
            for (const auto& [fd, device] : devices_) {
                fds.push_back({fd, POLLIN, 0});
            }
            if (poll(fds.data(), fds.size(), pending_.empty() ? -1 : kRetryMs) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw Error(std::string("Waiting for input failed: ") + std::strerror(errno));
            }
            if (fds[0].revents != 0) {
                return;
            }
            // New devices first: the kernel keeps a device's events only from its opening on.
            if (fds[1].revents != 0) {
                read_folder_changes();
            }
            for (std::size_t i = 2; i < fds.size(); ++i) {
                if (fds[i].revents != 0 && devices_.count(fds[i].fd) != 0) {
                    read_device(fds[i].fd);
                }
            }
            retry_pending();
        }
    }

    void read_device(int fd) {
        libevdev* evdev = devices_.at(fd).evdev;
        unsigned flag = LIBEVDEV_READ_FLAG_NORMAL;
        for (int taken = 0; taken < kEventsPerTurn; ++taken) {
            input_event event{};
            const int result = libevdev_next_event(evdev, flag, &event);
            if (result == LIBEVDEV_READ_STATUS_SUCCESS || result == LIBEVDEV_READ_STATUS_SYNC) {
                // After dropped events libevdev replays the device's state
                // as events of its own, until it has none left.
                if (result == LIBEVDEV_READ_STATUS_SYNC) {
                    flag = LIBEVDEV_READ_FLAG_SYNC;
                }
                decoder_.event(fd, event.type, event.code, event.value);
            } else if (result == -EAGAIN && flag == LIBEVDEV_READ_FLAG_SYNC) {
                flag = LIBEVDEV_READ_FLAG_NORMAL;
            } else if (result == -EAGAIN || result == -EINTR) {
                return;
            } else {
                forget(fd);
                return;
            }
        }
    }

    // One read of changes a turn, so that the devices' events and the stop
    // are not held up by a storm of new nodes. Every new node of the read is
    // opened first, so the kernel keeps its events from then on; then each is
    // set up and read at once, before the next: a key pressed on a keyboard
    // plugged in among many is not lost while the others are set up.
    void read_folder_changes() {
        alignas(inotify_event) char buffer[4096];
        const ssize_t size = read(inotify_, buffer, sizeof buffer);
        if (size <= 0) {
            return;
        }
        struct Change {
            std::string name;
            bool deleted;
            int fd = -1;
            Opened failed = Opened::Unused;
        };
        std::vector<Change> changes;
        for (ssize_t at = 0; at < size;) {
            const auto* change = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + change->len);
            const std::string name = change->len > 0 ? change->name : "";
            if (change->wd == parent_watch_ && (change->mask & IN_CREATE) != 0 &&
                directory_.substr(directory_.find_last_of('/') + 1) == name) {
                inotify_rm_watch(inotify_, parent_watch_);
                parent_watch_ = -1;
                watch_folder(true);
            } else if (change->wd == folder_watch_ && is_event_node(name)) {
                changes.push_back({name, (change->mask & IN_DELETE) != 0});
            }
        }
        for (Change& change : changes) {
            const bool opening = std::none_of(changes.begin(), changes.end(), [&](const Change& other) {
                return other.name == change.name && other.fd >= 0;
            });
            if (!change.deleted && opening && !is_open(change.name)) {
                change.fd = open_fd(change.name, change.failed);
            }
        }
        std::set<std::string> settled; // nodes this read has set up or given up on
        for (const Change& change : changes) {
            if (change.deleted) {
                pending_.erase(change.name);
                settled.erase(change.name);
                for (const auto& [fd, device] : devices_) {
                    if (device.path == directory_ + "/" + change.name) {
                        forget(fd);
                        break;
                    }
                }
                continue;
            }
            Opened opened = Opened::Unused;
            if (change.fd >= 0) {
                opened = set_up(change.name, change.fd);
                if (opened == Opened::Yes) {
                    read_device(change.fd);
                }
            } else if (settled.count(change.name) != 0) {
                continue;
            } else {
                // Already open, refused, or a number used again after its node went away in this read.
                opened = change.failed == Opened::Denied ? Opened::Denied : open_node(change.name);
            }
            if (opened != Opened::Denied) {
                settled.insert(change.name);
            }
            if (opened == Opened::Denied) {
                pending_.emplace(change.name, Clock::now() + kRightsGrace);
            } else {
                pending_.erase(change.name);
            }
        }
    }

    void retry_pending() {
        const auto now = Clock::now();
        for (auto entry = pending_.begin(); entry != pending_.end();) {
            if (open_node(entry->first) != Opened::Denied) {
                entry = pending_.erase(entry);
            } else if (now >= entry->second) {
                spdlog::warn("{}", rights_failure(directory_ + "/" + entry->first, denied_errno_));
                entry = pending_.erase(entry);
            } else {
                ++entry;
            }
        }
    }

    std::string directory_;
    bool keys_;
    bool pointer_;
    std::atomic<bool>& relative_seen_; // the owner's, read on other threads
    evdev::EvdevDecoder decoder_;
    int wake_ = -1; // written by the owner thread to stop the thread
    int inotify_ = -1;
    int folder_watch_ = -1;
    int parent_watch_ = -1;
    int denied_errno_ = EACCES;
    bool hot_plugged_ = false;      // devices set up from now on came after the start
    std::map<int, Device> devices_; // by file descriptor
    // Nodes not readable yet, and until when to try again.
    std::map<std::string, Clock::time_point> pending_;
    std::thread thread_;
};

EvdevListener::EvdevListener(int width, int height, std::string layout, std::string directory, std::string keymap_text)
    : width_(width), height_(height), layout_(std::move(layout)), directory_(std::move(directory)),
      keymap_text_(std::move(keymap_text)) {}

EvdevListener::~EvdevListener() = default;

void EvdevListener::start_mouse(MouseCallbacks callbacks) {
    auto watch = std::make_unique<Watch>(*this, false, true);
    watch->decoder().set_mouse(std::move(callbacks));
    if (const auto pointer = pointer_source_ ? pointer_source_() : std::nullopt) {
        watch->decoder().set_position(pointer->first, pointer->second);
    }
    watch->start();
    watches_.push_back(std::move(watch));
}

void EvdevListener::start_keyboard(KeyboardCallbacks callbacks) {
    auto watch = std::make_unique<Watch>(*this, true, false);
    watch->decoder().set_keyboard(std::move(callbacks));
    watch->decoder().prepare_layout();
    watch->start();
    watches_.push_back(std::move(watch));
}

void EvdevListener::keep_hotkeys(const std::vector<std::string>& hotkeys) {
    static std::atomic<bool> said{false};
    if (!hotkeys.empty() && !said.exchange(true)) {
        spdlog::warn("With kernel input the hotkeys also reach the focused application: a key cannot be kept from "
                     "other programs without grabbing the whole keyboard");
    }
}

void EvdevListener::start_key_watch(KeyboardCallbacks callbacks, std::vector<std::string> /*names*/) {
    auto watch = std::make_unique<Watch>(*this, true, false);
    watch->decoder().set_keyboard(std::move(callbacks), false);
    watch->start();
    watches_.push_back(std::move(watch));
}

} // namespace reprisa
