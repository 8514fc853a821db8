// The stand-in's functions for tests: the same signatures as Quartz's, with
// a recording fake behind them.
#include "platform/fake/FakeQuartz.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <deque>
#include <functional>
#include <future>

using reprisa::mac::fake::FakeQuartz;

// Every object the fake hands out; CFRelease deletes it.
struct FakeObject {
    virtual ~FakeObject() = default;
};

struct __CGEvent : FakeObject {
    CGEventType type = kCGEventNull;
    CGPoint location{0, 0};
    CGMouseButton button = kCGMouseButtonLeft;
    CGEventFlags flags = 0;
    CGKeyCode key = 0;
    std::map<CGEventField, std::int64_t> fields;
    bool has_text = false;
    std::u16string text;
};

struct __CFRunLoop : FakeObject {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> work;
    bool stop = false;
};

struct FakeQuartz::Port : FakeObject {
    std::size_t tap = 0;
    CGEventTapCallBack callback = nullptr;
    void* user = nullptr;
    __CFRunLoop* loop = nullptr;
};
struct __CFMachPort : FakeQuartz::Port {};

struct __CFRunLoopSource : FakeObject {
    __CFMachPort* port = nullptr;
};

namespace reprisa::mac {

double double_click_interval_seconds() {
    auto& fake = fake::FakeQuartz::get();
    std::lock_guard lock(fake.mutex);
    return fake.double_click_seconds;
}

namespace fake {
namespace {

// Run loops outlive their threads, so a late delivery never touches freed memory.
std::mutex loops_mutex;
std::vector<std::unique_ptr<__CFRunLoop>> loops;

// Runs a job on a run loop's thread and waits for it.
void run_on(__CFRunLoop* loop, std::function<void()> job) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    {
        std::lock_guard lock(loop->mutex);
        loop->work.push_back([job = std::move(job), done] {
            job();
            done->set_value();
        });
    }
    loop->wake.notify_all();
    finished.wait();
}

std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

} // namespace

std::ostream& operator<<(std::ostream& out, const Posted& posted) {
    out << "{type " << posted.type << " at " << posted.at.x << "," << posted.at.y << " button " << posted.button
        << " clicks " << posted.click_state << " flags " << hex(posted.flags) << " key " << hex(posted.key) << " lines "
        << posted.lines << " text";
    for (const char16_t unit : posted.text) {
        out << " " << hex(unit);
    }
    return out << "}";
}

FakeQuartz& FakeQuartz::get() {
    static FakeQuartz* const fake = new FakeQuartz; // taps may still call it while the process ends
    return *fake;
}

void FakeQuartz::reset() {
    std::lock_guard lock(mutex);
    display = {{0, 0}, {1440, 900}};
    cursor = {0, 0};
    accessibility = true;
    listen_access = true;
    double_click_seconds = 0.5;
    posted.clear();
    screen_access = true;
    screen_width = screen_height = 0;
    screen_stride = 0;
    screen_info = CGBitmapInfo(kCGBitmapByteOrder32Little) | kCGImageAlphaPremultipliedFirst;
    screen.clear();
}

void FakeQuartz::deliver(CGEventType type, CGEventRef event) {
    std::vector<Port> targets;
    {
        std::lock_guard lock(mutex);
        for (const Port* port : ports) {
            const TapRecord& tap = taps[port->tap];
            const bool wanted = type == kCGEventTapDisabledByTimeout || (tap.enabled && (tap.mask >> type & 1) != 0);
            if (wanted && port->loop != nullptr) {
                Port copy;
                copy.tap = port->tap;
                copy.callback = port->callback;
                copy.user = port->user;
                copy.loop = port->loop;
                targets.push_back(copy);
            }
        }
    }
    for (const Port& port : targets) {
        run_on(port.loop, [&] { port.callback(nullptr, type, event, port.user); });
    }
    CFRelease(event);
}

void FakeQuartz::time_out_taps() {
    {
        std::lock_guard lock(mutex);
        for (TapRecord& tap : taps) {
            tap.enabled = false;
        }
    }
    deliver(kCGEventTapDisabledByTimeout, CGEventCreate(nullptr));
}

} // namespace fake
} // namespace reprisa::mac

extern "C" {

const CFRunLoopMode kCFRunLoopDefaultMode = reinterpret_cast<CFStringRef>("kCFRunLoopDefaultMode");

void CFRelease(CFTypeRef cf) {
    delete static_cast<const FakeObject*>(cf);
}

CFRunLoopSourceRef CFMachPortCreateRunLoopSource(CFAllocatorRef, CFMachPortRef port, CFIndex) {
    auto* source = new __CFRunLoopSource;
    source->port = port;
    return source;
}

void CFMachPortInvalidate(CFMachPortRef port) {
    auto& fake = FakeQuartz::get();
    std::lock_guard lock(fake.mutex);
    std::erase(fake.ports, static_cast<FakeQuartz::Port*>(port));
    fake.taps[port->tap].enabled = false;
}

CFRunLoopRef CFRunLoopGetCurrent(void) {
    thread_local __CFRunLoop* current = nullptr;
    if (current == nullptr) {
        std::lock_guard lock(reprisa::mac::fake::loops_mutex);
        reprisa::mac::fake::loops.push_back(std::make_unique<__CFRunLoop>());
        current = reprisa::mac::fake::loops.back().get();
    }
    return current;
}

void CFRunLoopAddSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode) {
    auto& fake = FakeQuartz::get();
    std::lock_guard lock(fake.mutex);
    source->port->loop = rl;
}

CFRunLoopRunResult CFRunLoopRunInMode(CFRunLoopMode, CFTimeInterval seconds, Boolean) {
    __CFRunLoop* loop = CFRunLoopGetCurrent();
    std::unique_lock lock(loop->mutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (true) {
        while (!loop->work.empty()) {
            auto job = std::move(loop->work.front());
            loop->work.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
        if (loop->stop) {
            loop->stop = false;
            return kCFRunLoopRunStopped;
        }
        if (loop->wake.wait_until(lock, deadline) == std::cv_status::timeout && loop->work.empty() && !loop->stop) {
            return kCFRunLoopRunTimedOut;
        }
    }
}

void CFRunLoopStop(CFRunLoopRef rl) {
    {
        std::lock_guard lock(rl->mutex);
        rl->stop = true;
    }
    rl->wake.notify_all();
}

CGDirectDisplayID CGMainDisplayID(void) {
    return 1;
}

CGRect CGDisplayBounds(CGDirectDisplayID) {
    auto& fake = FakeQuartz::get();
    std::lock_guard lock(fake.mutex);
    return fake.display;
}

CGEventRef CGEventCreate(CGEventSourceRef) {
    auto* event = new __CGEvent;
    auto& fake = FakeQuartz::get();
    std::lock_guard lock(fake.mutex);
    event->location = fake.cursor;
    return event;
}

CGEventRef CGEventCreateMouseEvent(CGEventSourceRef, CGEventType type, CGPoint at, CGMouseButton button) {
    auto* event = new __CGEvent;
    event->type = type;
    event->location = at;
    event->button = button;
    event->fields[kCGMouseEventButtonNumber] = button;
    return event;
}

CGEventRef CGEventCreateKeyboardEvent(CGEventSourceRef, CGKeyCode key, bool down) {
    auto* event = new __CGEvent;
    event->type = down ? kCGEventKeyDown : kCGEventKeyUp;
    event->key = key;
    event->fields[kCGKeyboardEventKeycode] = key;
    return event;
}

CGEventRef CGEventCreateScrollWheelEvent(CGEventSourceRef, CGScrollEventUnit, std::uint32_t count, std::int32_t wheel1,
                                         ...) {
    auto* event = CGEventCreate(nullptr);
    event->type = kCGEventScrollWheel;
    event->fields[kCGScrollWheelEventDeltaAxis1] = wheel1;
    if (count > 1) {
        va_list more;
        va_start(more, wheel1);
        event->fields[kCGScrollWheelEventDeltaAxis2] = va_arg(more, std::int32_t);
        va_end(more);
    }
    return event;
}

void CGEventPost(CGEventTapLocation tap, CGEventRef event) {
    auto& fake = FakeQuartz::get();
    std::lock_guard lock(fake.mutex);
    reprisa::mac::fake::Posted posted;
    posted.tap = tap;
    posted.type = event->type;
    posted.at = event->location;
    posted.button = event->button;
    posted.click_state = event->fields.count(kCGMouseEventClickState) ? event->fields[kCGMouseEventClickState] : 0;
    posted.flags = event->flags;
    posted.key = event->key;
    posted.text = event->text;
    posted.lines = event->type == kCGEventScrollWheel
                       ? static_cast<std::int32_t>(event->fields[kCGScrollWheelEventDeltaAxis1])
                       : 0;
    fake.posted.push_back(posted);
    const bool pointer = event->type == kCGEventMouseMoved || event->type == kCGEventLeftMouseDragged ||
                         event->type == kCGEventRightMouseDragged || event->type == kCGEventOtherMouseDragged;
    if (pointer) {
        fake.cursor = event->location;
    }
}

CGEventType CGEventGetType(CGEventRef event) {
    return event->type;
}

CGPoint CGEventGetLocation(CGEventRef event) {
    return event->location;
}

CGEventFlags CGEventGetFlags(CGEventRef event) {
    return event->flags;
}

void CGEventSetFlags(CGEventRef event, CGEventFlags flags) {
    event->flags = flags;
}

std::int64_t CGEventGetIntegerValueField(CGEventRef event, CGEventField field) {
    const auto it = event->fields.find(field);
    return it != event->fields.end() ? it->second : 0;
}

void CGEventSetIntegerValueField(CGEventRef event, CGEventField field, std::int64_t value) {
    event->fields[field] = value;
}

void CGEventKeyboardGetUnicodeString(CGEventRef event, UniCharCount max, UniCharCount* length, UniChar* text) {
    std::u16string typed = event->text;
    if (!event->has_text) {
        auto& fake = FakeQuartz::get();
        std::lock_guard lock(fake.mutex);
        const auto it = fake.layout.find(event->key);
        typed = it != fake.layout.end() ? it->second : std::u16string();
        if (event->flags & (kCGEventFlagMaskShift | kCGEventFlagMaskAlphaShift)) {
            for (char16_t& unit : typed) {
                unit = unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - u'a' + u'A') : unit;
            }
        }
        if (event->flags & kCGEventFlagMaskControl) {
            for (char16_t& unit : typed) {
                unit = static_cast<char16_t>(unit & 0x1F); // what a layout types with Control
            }
        }
    }
    *length = std::min<UniCharCount>(typed.size(), max);
    std::copy_n(typed.begin(), *length, text);
}

void CGEventKeyboardSetUnicodeString(CGEventRef event, UniCharCount length, const UniChar* text) {
    event->has_text = true;
    event->text.assign(reinterpret_cast<const char16_t*>(text), length);
}

CFMachPortRef CGEventTapCreate(CGEventTapLocation location, CGEventTapPlacement, CGEventTapOptions options,
                               CGEventMask mask, CGEventTapCallBack callback, void* user) {
    auto& fake = FakeQuartz::get();
    std::lock_guard lock(fake.mutex);
    if (!fake.listen_access) {
        return nullptr; // what the system gives without Input Monitoring
    }
    auto* port = new __CFMachPort;
    port->tap = fake.taps.size();
    port->callback = callback;
    port->user = user;
    fake.taps.push_back({location, options, mask, false, 0});
    fake.ports.push_back(port);
    return port;
}

void CGEventTapEnable(CFMachPortRef port, bool enable) {
    auto& fake = FakeQuartz::get();
    std::lock_guard lock(fake.mutex);
    reprisa::mac::fake::TapRecord& tap = fake.taps[port->tap];
    tap.enabled = enable;
    tap.enables += enable ? 1 : 0;
}

Boolean AXIsProcessTrusted(void) {
    auto& fake = FakeQuartz::get();
    std::lock_guard lock(fake.mutex);
    return fake.accessibility;
}

bool CGPreflightListenEventAccess(void) {
    auto& fake = FakeQuartz::get();
    std::lock_guard lock(fake.mutex);
    return fake.listen_access;
}

bool CGPreflightScreenCaptureAccess(void) {
    auto& fake = FakeQuartz::get();
    std::lock_guard lock(fake.mutex);
    return fake.screen_access;
}

// A copy of the fake's screen; its data provider and the data copied from it
// are parts of it, as their lifetimes allow.
struct CGImage {
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t stride = 0;
    CGBitmapInfo info = 0;
    std::vector<std::uint8_t> bytes;
};
// Never made: an image stands for its own provider.
struct CGDataProvider {
    CGImage* image;
};
struct __CFData : FakeObject {
    std::vector<std::uint8_t> bytes;
};

CGImageRef CGDisplayCreateImage(CGDirectDisplayID) {
    auto& fake = FakeQuartz::get();
    std::lock_guard lock(fake.mutex);
    if (fake.screen.empty()) {
        return nullptr;
    }
    ++fake.images_alive;
    return new CGImage{std::size_t(fake.screen_width), std::size_t(fake.screen_height), fake.screen_stride,
                       fake.screen_info, fake.screen};
}

std::size_t CGImageGetWidth(CGImageRef image) {
    return image->width;
}
std::size_t CGImageGetHeight(CGImageRef image) {
    return image->height;
}
std::size_t CGImageGetBitsPerPixel(CGImageRef) {
    return 32;
}
std::size_t CGImageGetBytesPerRow(CGImageRef image) {
    return image->stride;
}
CGBitmapInfo CGImageGetBitmapInfo(CGImageRef image) {
    return image->info;
}
CGDataProviderRef CGImageGetDataProvider(CGImageRef image) {
    return reinterpret_cast<CGDataProviderRef>(image);
}
CFDataRef CGDataProviderCopyData(CGDataProviderRef provider) {
    auto* data = new __CFData;
    data->bytes = reinterpret_cast<CGImage*>(provider)->bytes;
    return data;
}
const UInt8* CFDataGetBytePtr(CFDataRef theData) {
    return theData->bytes.data();
}
CFIndex CFDataGetLength(CFDataRef theData) {
    return static_cast<CFIndex>(theData->bytes.size());
}
void CGImageRelease(CGImageRef image) {
    if (image != nullptr) {
        auto& fake = FakeQuartz::get();
        {
            std::lock_guard lock(fake.mutex);
            --fake.images_alive;
        }
        delete image;
    }
}

} // extern "C"
