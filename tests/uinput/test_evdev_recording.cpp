// What a recording made from /dev/input holds: the kernel's events, decoded as
// the evdev listener decodes them, through the recorder that the X11 listener
// feeds, so that the delays, buttons, wheel and key names follow the same
// rules. No kernel: the events are handed to the decoder as a device would
// send them.
#include "Event/ScriptEvent.h"
#include "Recorder/UniversalRecorder.h"
#include "Recorder/globals.h"
#include "platform/evdev/EvdevDecoder.h"

#include <QObject>

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <atomic>
#include <string>
#include <vector>

using namespace reprisa;
using namespace reprisa::recorder;

namespace {

// The listener's seam: the decoder calls the recorder's callbacks.
class DecoderListener : public InputListener {
public:
    explicit DecoderListener(evdev::EvdevDecoder& decoder) : decoder_(decoder) {}
    void start_mouse(MouseCallbacks callbacks) override { decoder_.set_mouse(std::move(callbacks)); }
    void start_keyboard(KeyboardCallbacks callbacks) override { decoder_.set_keyboard(std::move(callbacks)); }

private:
    evdev::EvdevDecoder& decoder_;
};

evdev::DeviceTraits traits(std::string name, std::set<std::pair<unsigned, unsigned>> codes,
                           std::map<unsigned, evdev::AxisRange> ranges = {}) {
    evdev::DeviceTraits device;
    device.name = std::move(name);
    device.codes = std::move(codes);
    device.ranges = std::move(ranges);
    return device;
}

enum Device { kMouse = 1, kKeyboard = 2, kTablet = 3 };

class EvdevRecording : public ::testing::Test {
protected:
    void SetUp() override {
        ScreenWidth = 1920;
        ScreenHeight = 1080;
        mouse_interval_ms = 200;
        {
            std::lock_guard lock(recorder_mutex);
            latest_time = -1;
        }
        QObject::connect(&recorder.record_signals(), &RecordSignal::event_signal, &recorder.record_signals(),
                         [this](const ScriptEvent& event) { events.push_back(text(event)); });
        const auto add = [this](int id, const evdev::DeviceTraits& device) {
            decoder.add_device(id, device, evdev::classify(device, "Reprisa virtual input"));
        };
        add(kMouse, traits("USB mouse", {{EV_REL, REL_X},
                                         {EV_REL, REL_Y},
                                         {EV_REL, REL_WHEEL},
                                         {EV_REL, REL_HWHEEL},
                                         {EV_KEY, BTN_LEFT},
                                         {EV_KEY, BTN_RIGHT},
                                         {EV_KEY, BTN_MIDDLE},
                                         {EV_KEY, BTN_SIDE}}));
        add(kKeyboard, traits("AT keyboard", {{EV_KEY, KEY_A},
                                              {EV_KEY, KEY_1},
                                              {EV_KEY, KEY_KP5},
                                              {EV_KEY, KEY_RIGHTSHIFT},
                                              {EV_KEY, KEY_LEFTSHIFT},
                                              {EV_KEY, KEY_PAGEUP},
                                              {EV_KEY, KEY_F9}}));
        add(kTablet, traits("Tablet", {{EV_ABS, ABS_X}, {EV_ABS, ABS_Y}, {EV_KEY, BTN_STYLUS}},
                            {{ABS_X, {0, 32767}}, {ABS_Y, {0, 32767}}}));
        recorder.setuphook(listener);
    }

    // "delay action_type what": what is the key's name, or the position in
    // pixels of the recorded fractions.
    static std::string text(const ScriptEvent& event) {
        std::string what;
        if (event.event_type == "EK") {
            what = event.action[1].get<std::string>();
        } else {
            what = std::to_string(std::lround(event.action[0].get<double>() * 1920)) + "," +
                   std::to_string(std::lround(event.action[1].get<double>() * 1080));
        }
        return std::to_string(event.delay.get<long long>()) + " " + event.action_type.get<std::string>() + " " + what;
    }

    // One frame of a device at the current time, ended by its report.
    void frame(int device, std::vector<std::array<int, 3>> items) {
        for (const auto& [type, code, value] : items) {
            decoder.event(device, static_cast<unsigned>(type), static_cast<unsigned>(code), value);
        }
        decoder.event(device, EV_SYN, SYN_REPORT, 0);
    }
    void after(int ms) { now += ms; }

    std::atomic<std::int64_t> now{5'000'000};
    UniversalRecorder recorder{[this] { return now.load(); }};
    evdev::EvdevDecoder decoder{1920, 1080, "us"};
    DecoderListener listener{decoder};
    std::vector<std::string> events;
};

} // namespace

TEST_F(EvdevRecording, PointerFollowsTheRecordersRules) {
    frame(kMouse, {{EV_REL, REL_X, 100}, {EV_REL, REL_Y, 50}}); // from the centre
    after(50);
    frame(kMouse, {{EV_REL, REL_X, 10}}); // inside the interval: dropped, but followed
    after(50);
    frame(kMouse, {{EV_KEY, BTN_LEFT, 1}});
    after(10);
    frame(kMouse, {{EV_KEY, BTN_LEFT, 0}, {EV_KEY, BTN_SIDE, 1}}); // a side button has no name
    frame(kMouse, {{EV_KEY, BTN_SIDE, 0}});
    after(5);
    frame(kMouse, {{EV_KEY, BTN_RIGHT, 1}});
    frame(kMouse, {{EV_KEY, BTN_RIGHT, 0}});
    frame(kMouse, {{EV_KEY, BTN_MIDDLE, 1}});
    frame(kMouse, {{EV_KEY, BTN_MIDDLE, 0}});
    frame(kMouse, {{EV_REL, REL_WHEEL, -2}}); // a turn by two steps: two, as X reports them
    frame(kMouse, {{EV_REL, REL_WHEEL, 1}});
    frame(kMouse, {{EV_REL, REL_HWHEEL, 1}}); // sideways has no dy: up
    after(300);
    frame(kMouse, {{EV_REL, REL_X, -5000}, {EV_REL, REL_Y, 5000}}); // held inside the desktop
    after(300);
    frame(kTablet, {{EV_ABS, ABS_X, 32767}, {EV_ABS, ABS_Y, 16384}}); // the tablet points at the place itself
    EXPECT_EQ(events, (std::vector<std::string>{
                          "0 mouse move 1060,590",
                          "100 mouse left down 1070,590",
                          "10 mouse left up 1070,590",
                          "5 mouse right down 1070,590",
                          "0 mouse right up 1070,590",
                          "0 mouse middle down 1070,590",
                          "0 mouse middle up 1070,590",
                          "0 mouse wheel down 1070,590",
                          "0 mouse wheel down 1070,590",
                          "0 mouse wheel up 1070,590",
                          "0 mouse wheel up 1070,590",
                          "300 mouse move 0,1079",
                          "300 mouse move 1919,540",
                      }));
}

TEST_F(EvdevRecording, KeysAreNamedAsTheX11RecorderNamesThem) {
    const int keys[] = {KEY_A, KEY_1, KEY_RIGHTSHIFT, KEY_PAGEUP, KEY_F9};
    for (int key : keys) {
        frame(kKeyboard, {{EV_KEY, key, 1}});
        after(20);
        frame(kKeyboard, {{EV_KEY, key, 0}});
    }
    // Shift gives the character its level.
    frame(kKeyboard, {{EV_KEY, KEY_LEFTSHIFT, 1}});
    frame(kKeyboard, {{EV_KEY, KEY_A, 1}});
    frame(kKeyboard, {{EV_KEY, KEY_A, 0}});
    frame(kKeyboard, {{EV_KEY, KEY_LEFTSHIFT, 0}});
    EXPECT_EQ(events, (std::vector<std::string>{
                          "0 key down a",
                          "20 key up a",
                          "0 key down 1",
                          "20 key up 1",
                          "0 key down shiftright",
                          "20 key up shiftright",
                          "0 key down pageup",
                          "20 key up pageup",
                          "0 key down f9",
                          "20 key up f9",
                          "0 key down shift",
                          "0 key down A",
                          "0 key up A",
                          "0 key up shift",
                      }));
}

// An unplugged keyboard lets go of what it held; what was recorded stays.
TEST_F(EvdevRecording, UnpluggedDeviceReleasesItsKeys) {
    frame(kKeyboard, {{EV_KEY, KEY_A, 1}});
    after(10);
    decoder.remove_device(kKeyboard);
    after(10);
    frame(kMouse, {{EV_KEY, BTN_LEFT, 1}});
    frame(kKeyboard, {{EV_KEY, KEY_F9, 1}}); // gone: heard no more
    EXPECT_EQ(events, (std::vector<std::string>{"0 key down a", "10 key up a", "10 mouse left down 960,540"}));
}
