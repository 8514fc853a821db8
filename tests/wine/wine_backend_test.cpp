// The Windows backend and its real layer, run under Wine on a private Xvfb.
// No Qt and no test framework: the program prints one line per check ("ok
// name" or "FAIL name: detail"), figures as "figure name value", and ends with
// "N passed, N failed". To compare with the X pointer it prints "POINTER?" and
// reads "x y" from its standard input (the harness answers from the X side).
//
// Wine's known limits shape the checks: a single monitor (the several-monitors
// path is played with a forced monitor count), buttons swapped only through
// the registry, no LLKHF_ALTDOWN on Alt+F4 (the message name carries the
// system key), and input made inside Wine never reaches the X server, so
// everything the hooks see is synthesised here.
#include "Recorder/RecordingState.h"
#include "Util/Json.h"
#include "Util/Error.h"
#include "Util/System.h"
#include "input/ActionType.h"
#include "input/DesktopView.h"
#include "platform/windows/Win32HookListener.h"
#include "platform/windows/Win32Input.h"
#include "platform/windows/Win32Synthesizer.h"
#include "input/Platform.h"
#include "script/FractionText.h"
#include "script/GbkText.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace reprisa;
using reprisa::Json;

namespace {

int passed = 0;
int failed = 0;
int gaps = 0;

// A check that Wine cannot show; named in the output, never left out unseen.
void known_gap(const std::string& name, const std::string& detail) {
    ++gaps;
    std::printf("known-gap %s: %s\n", name.c_str(), detail.c_str());
    std::fflush(stdout);
}

void check(bool ok, const std::string& name, const std::string& detail = {}) {
    if (ok) {
        ++passed;
        std::printf("ok %s\n", name.c_str());
    } else {
        ++failed;
        std::printf("FAIL %s: %s\n", name.c_str(), detail.c_str());
    }
    std::fflush(stdout);
}

std::string pair_text(int x, int y) {
    return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

// One input as recorded: its fields in event order.
struct RecordedInput {
    std::int64_t delay = 0;
    std::string event_type;
    std::string action_type;
    Json action;
};

// What reached the test's own hooks and window, filled on the main thread.
struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<win32::MouseHookEvent> mouse_hook;
    std::vector<std::pair<std::string, int>> key_hook; // message name, vk
    std::vector<std::pair<UINT, WPARAM>> window;
    std::vector<RecordedInput> recorded;
    std::vector<std::pair<int, int>> cursor_changes;
    std::vector<double> handler_us;

    void clear() {
        std::lock_guard lock(mutex);
        mouse_hook.clear();
        key_hook.clear();
        window.clear();
        recorded.clear();
        cursor_changes.clear();
    }
    // Waits until `done` holds (checked under the lock) or a second passes.
    bool wait_for(const std::function<bool()>& done) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(1), done);
    }
};

Seen seen;

// The Windows functions, but with the hook callbacks kept here: the test's own
// hooks hand each message on to them, and the monitor count may be forced.
class Forwarding : public win32::Win32Input {
public:
    Forwarding(std::shared_ptr<win32::Win32Input> real, int monitors = 0)
        : real_(std::move(real)), monitors_(monitors) {}

    void SetProcessDPIAware() override { real_->SetProcessDPIAware(); }
    int GetSystemMetrics(int index) override {
        // SM_CMONITORS, which <windows.h> makes a macro here.
        return index == 80 && monitors_ > 0 ? monitors_ : real_->GetSystemMetrics(index);
    }
    void SetCursorPos(int x, int y) override { real_->SetCursorPos(x, y); }
    std::optional<win32::CursorPos> GetCursorPos() override { return real_->GetCursorPos(); }
    void mouse_event(std::uint32_t flags, std::int32_t dx, std::int32_t dy, std::int32_t data,
                     std::uintptr_t extra) override {
        real_->mouse_event(flags, dx, dy, data, extra);
    }
    void keybd_event(std::uint8_t vk, std::uint8_t scan, std::uint32_t flags, std::uintptr_t extra) override {
        real_->keybd_event(vk, scan, flags, extra);
    }
    void set_clipboard_text(const std::string& text) override { real_->set_clipboard_text(text); }
    std::optional<std::string> read_swap_mouse_buttons() override { return real_->read_swap_mouse_buttons(); }
    void install_mouse_hook(win32::MouseHookCallback callback) override { mouse = std::move(callback); }
    void install_keyboard_hook(win32::KeyboardHookCallback callback) override { keyboard = std::move(callback); }

    win32::MouseHookCallback mouse;
    win32::KeyboardHookCallback keyboard;

private:
    std::shared_ptr<win32::Win32Input> real_;
    int monitors_;
};

// The hook listener with what the recorder makes of its callbacks, in the few
// lines this program needs without Qt: the delay rule, the action's name, the
// position as fractions of the screen, the key's code, name and extended flag,
// and the cursor reported for every accepted mouse event.
class Recording {
public:
    Recording(const std::shared_ptr<win32::Win32Input>& input, const win32::WindowsScreen& screen)
        : hooks_(std::make_shared<Forwarding>(input)), listener(hooks_, {}), screen_(screen) {
        listener.start_mouse({
            [this](double x, double y) { mouse(ActionType::mouse_move, x, y); },
            [this](double x, double y, ListenerButton button, bool pressed) {
                static const std::map<ListenerButton, ActionButton> buttons = {
                    {ListenerButton::Left, ActionButton::left},
                    {ListenerButton::Right, ActionButton::right},
                    {ListenerButton::Middle, ActionButton::middle},
                    {ListenerButton::X1, ActionButton::x1},
                    {ListenerButton::X2, ActionButton::x2}};
                if (const auto found = buttons.find(button); found != buttons.end()) {
                    mouse(*button_action(found->second, pressed), x, y);
                }
            },
            [this](double x, double y, int, int dy) {
                mouse(dy < 0 ? ActionType::mouse_wheel_down : ActionType::mouse_wheel_up, x, y);
            },
        });
        listener.start_keyboard({[this](const ListenerKey& key) { this->key(ActionType::key_down, key); },
                                 [this](const ListenerKey& key) { this->key(ActionType::key_up, key); }});
    }

    bool mouse_handler(const win32::MouseHookEvent& event) { return hooks_->mouse(event); }
    bool get_keyboard_event(const win32::KeyboardHookEvent& event) { return hooks_->keyboard(event); }

private:
    std::shared_ptr<Forwarding> hooks_;

public:
    win32::Win32HookListener listener;

private:
    void mouse(ActionType type, double x, double y) {
        const auto delay = recorder::delay_rule(type);
        if (!delay) {
            return;
        }
        std::lock_guard lock(seen.mutex);
        seen.cursor_changes.emplace_back(int(x), int(y));
        seen.recorded.push_back(
            {*delay, "EM", std::string(action_type_name(type)), Json::array({x / screen_.width, y / screen_.height})});
        seen.changed.notify_all();
    }
    void key(ActionType type, const ListenerKey& key) {
        const auto delay = recorder::delay_rule(type);
        std::lock_guard lock(seen.mutex);
        seen.recorded.push_back({delay.value_or(0), "EK", std::string(action_type_name(type)),
                                 Json::array({*key.code, *key.character, key.extended ? 1 : 0})});
        seen.changed.notify_all();
    }

    win32::WindowsScreen screen_;
};

// The recorder while a phase records; set by the worker, used by the hooks on the main thread.
std::atomic<Recording*> recording{nullptr};

double now_us() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return double(count.QuadPart) * 1e6 / double(frequency.QuadPart);
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    const bool mouse = message >= WM_LBUTTONDOWN && message <= WM_MOUSELAST;
    const bool key = message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP;
    if (mouse || key) {
        {
            std::lock_guard lock(seen.mutex);
            seen.window.emplace_back(message, message == WM_MOUSEWHEEL ? WPARAM(GET_WHEEL_DELTA_WPARAM(w)) : w);
        }
        seen.changed.notify_all();
        // System keys stop here: F10 would enter menu mode and Alt+F4 close the window.
        if (message == WM_SYSKEYDOWN || message == WM_SYSKEYUP) {
            return 0;
        }
    }
    return DefWindowProcW(window, message, w, l);
}

// Asks the harness where the X server has its pointer.
std::pair<int, int> x_pointer() {
    std::printf("POINTER?\n");
    std::fflush(stdout);
    int x = -1;
    int y = -1;
    if (std::scanf("%d %d", &x, &y) != 2) {
        return {-1, -1};
    }
    return {x, y};
}

std::pair<int, int> cursor() {
    const auto pos = create_win32_input()->GetCursorPos();
    return pos ? std::pair{pos->x, pos->y} : std::pair{-1, -1};
}

// The cursor may follow a synthesised move a moment later.
std::pair<int, int> cursor_at(std::pair<int, int> expected) {
    auto got = cursor();
    for (int i = 0; i < 100 && got != expected; ++i) {
        Sleep(1);
        got = cursor();
    }
    return got;
}

std::string fraction_text(double fraction) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), fraction, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    if (text.find('.') == std::string::npos) {
        text += ".0";
    }
    return text + "%";
}

Json position_of(int x, int y) {
    return Json::array({x, y});
}

// The synthesiser the checks play through, with the monitor count forced
// (0: as the system says); what they press and do not release stays held in it.
win32::Win32Synthesizer& synthesizer_for(int monitors) {
    static std::map<int, std::unique_ptr<win32::Win32Synthesizer>> made;
    auto& synthesizer = made[monitors];
    if (!synthesizer) {
        synthesizer = std::make_unique<win32::Win32Synthesizer>(
            std::make_shared<Forwarding>(create_win32_input(), monitors > 1 ? monitors : 0));
    }
    return *synthesizer;
}

// The screen's fraction as the pixel it names.
int fraction_pixel(const Json& coordinate, int side) {
    const double fraction = coordinate.is_string() ? parse_fraction_text(coordinate.get<std::string>()).value_or(-1)
                                                   : coordinate.get<double>();
    return static_cast<int>(fraction_to_pixel(fraction, side));
}

// Plays a step of a script as playback interprets it for Windows: pixels, or
// fractions (texts, or both numbers of a pair with a non-integer) placed in
// the normalised space; buttons, the wheel, keys by code and pasted text.
void play(win32::Win32Input& /*input*/, const win32::WindowsScreen& screen, const std::string& type,
          const std::string& action_type, const Json& action) {
    win32::Win32Synthesizer& synthesizer = synthesizer_for(screen.numofmonitors);
    if (type == "EM") {
        const Json& x = action[0];
        const Json& y = action[1];
        if (x.is_number_integer() && y.is_number_integer()) {
            if (x.get<int>() != -1 || y.get<int>() != -1) {
                synthesizer.move_to(x.get<int>(), y.get<int>());
            }
        } else {
            synthesizer.move_to_fraction_pixel(fraction_pixel(x, screen.width), fraction_pixel(y, screen.height));
        }
        const std::pair<const char*, MouseButton> buttons[] = {{"mouse left", MouseButton::Left},
                                                               {"mouse right", MouseButton::Right},
                                                               {"mouse middle", MouseButton::Middle}};
        for (const auto& [prefix, button] : buttons) {
            if (action_type.starts_with(prefix)) {
                synthesizer.button(button, action_type.ends_with(" down"));
            }
        }
        if (action_type.starts_with("mouse wheel")) {
            synthesizer.scroll(action_type == "mouse wheel up" ? 1 : -1);
        }
    } else if (type == "EK") {
        synthesizer.key(KeyStroke{action[1].get<std::string>(), static_cast<std::uint8_t>(action[0].get<int>()),
                                  action[2].get<int>() != 0},
                        action_type == "key down");
    } else if (type == "EX") {
        synthesizer.type_text(action.get<std::string>());
    }
}

void check_moves(win32::Win32Input& input, const win32::WindowsScreen& screen) {
    const int width = screen.width;
    const int height = screen.height;
    int wrong_pixels = 0;
    int wrong_fractions = 0;
    std::string first_wrong;
    // Every pixel of one row and one column, as pixels and as recorded fractions.
    // Wine sets its cursor from the X pointer when an X event comes in (a
    // window mapped or raised late); a point caught by that is played once more.
    int replayed = 0;
    const auto play_to = [&](const Json& position, std::pair<int, int> expected) {
        play(input, screen, "EM", "mouse move", position);
        auto got = cursor_at(expected);
        if (got != expected) {
            ++replayed;
            play(input, screen, "EM", "mouse move", position);
            got = cursor_at(expected);
        }
        return got;
    };
    auto try_pixel = [&](int x, int y) {
        const auto got = play_to(position_of(x, y), {x, y});
        if (got != std::pair{x, y}) {
            if (wrong_pixels++ == 0) {
                first_wrong = pair_text(x, y) + " arrived at " + pair_text(got.first, got.second);
            }
        }
        const Json texts = Json::array({fraction_text(double(x) / width), fraction_text(double(y) / height)});
        const auto from_text = play_to(texts, {x, y});
        if (from_text != std::pair{x, y}) {
            if (wrong_fractions++ == 0) {
                first_wrong += " " + texts.dump() + " arrived at " + pair_text(from_text.first, from_text.second);
            }
        }
    };
    // A miss waits for the cursor twice; with every position missed the
    // sweep would outlast the test's timeout, so it stops after a few misses
    // or a deadline of its own.
    constexpr int kMissesShown = 10;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool out_of_time = false;
    const auto sweep_on = [&] {
        out_of_time = std::chrono::steady_clock::now() > deadline;
        return !out_of_time && wrong_pixels + wrong_fractions < kMissesShown;
    };
    for (int x = 0; x < width && sweep_on(); ++x) {
        try_pixel(x, (x * 7) % height);
    }
    for (int y = 0; y < height && sweep_on(); ++y) {
        try_pixel((y * 13) % width, y);
    }
    if (wrong_pixels + wrong_fractions >= kMissesShown) {
        first_wrong += " (the sweep stopped after " + std::to_string(kMissesShown) + " misses)";
    }
    std::printf("figure moves_played_twice %d\n", replayed);
    check(!out_of_time, "the sweep of every pixel ends within 120 s");
    check(replayed <= 2, "moves land at the first try", std::to_string(replayed) + " moves played twice");
    check(wrong_pixels == 0, "every pixel position lands on its pixel", first_wrong);
    check(wrong_fractions == 0, "every recorded fraction lands on its pixel", first_wrong);

    struct Form {
        const char* name;
        Json position;
        int monitors;
        std::pair<int, int> expected;
    };
    const Form forms[] = {
        {"centre pixel", Json::array({960, 540}), 1, {960, 540}},
        {"last pixel", Json::array({1919, 1079}), 1, {1919, 1079}},
        {"full size clamps to the last pixel", Json::array({1920, 1080}), 1, {1919, 1079}},
        {"fraction texts", Json::array({"0.5%", "0.25%"}), 1, {960, 270}},
        {"fraction texts on several monitors", Json::array({"0.25%", "0.75%"}), 2, {480, 810}},
        {"third of the height", Json::array({"0.5%", "0.3333%"}), 1, {960, 359}},
        {"mixed zero and fraction", Json::parse("[0, 0.5]"), 1, {0, 540}},
        {"mixed one and fraction", Json::parse("[1, 0.5]"), 1, {1919, 540}},
        {"pixels on several monitors (SetCursorPos)", Json::array({123, 457}), 2, {123, 457}},
        {"origin", Json::array({0, 0}), 1, {0, 0}},
    };
    for (const Form& form : forms) {
        const win32::WindowsScreen forced{width, height, form.monitors};
        play(input, forced, "EM", "mouse move", form.position);
        const auto got = cursor_at(form.expected);
        check(got == form.expected, "move, " + std::string(form.name) + ": GetCursorPos",
              form.position.dump() + " arrived at " + pair_text(got.first, got.second));
        // Wine warps the X pointer for SetCursorPos only; mouse_event moves stay
        // inside Wine. Those are listed as a known gap, with where X has its pointer.
        const auto x = x_pointer();
        if (form.position[0].is_number_integer() && form.position[1].is_number_integer() && form.monitors > 1) {
            check(x == form.expected, "move, " + std::string(form.name) + ": X pointer",
                  form.position.dump() + " put the X pointer at " + pair_text(x.first, x.second));
        } else {
            known_gap("move, " + std::string(form.name) + ": X pointer",
                      "mouse_event moves stay inside Wine; the X pointer is at " + pair_text(x.first, x.second));
        }
    }
    const auto before = cursor();
    play(input, screen, "EM", "mouse move", Json::array({-1, -1}));
    Sleep(20);
    const auto after = cursor();
    check(after == before, "[-1, -1] does not move",
          "from " + pair_text(before.first, before.second) + " to " + pair_text(after.first, after.second));
}

void check_input_reaches_hooks_and_window(win32::Win32Input& input, const win32::WindowsScreen& screen) {
    seen.clear();
    struct Button {
        const char* action;
        UINT message;
        std::int32_t wheel;
    };
    const Button buttons[] = {
        {"mouse left down", WM_LBUTTONDOWN, 0},   {"mouse left up", WM_LBUTTONUP, 0},
        {"mouse right down", WM_RBUTTONDOWN, 0},  {"mouse right up", WM_RBUTTONUP, 0},
        {"mouse middle down", WM_MBUTTONDOWN, 0}, {"mouse middle up", WM_MBUTTONUP, 0},
        {"mouse wheel up", WM_MOUSEWHEEL, 120},   {"mouse wheel down", WM_MOUSEWHEEL, -120},
    };
    for (const Button& b : buttons) {
        seen.clear();
        play(input, screen, "EM", b.action, Json::array({700, 300}));
        const bool hooked = seen.wait_for([&] {
            return std::any_of(seen.mouse_hook.begin(), seen.mouse_hook.end(), [&](const auto& m) {
                return m.message == b.message && (b.wheel == 0 || m.data == b.wheel * 65536);
            });
        });
        check(hooked, std::string(b.action) + " reaches the mouse hook");
        const bool windowed = seen.wait_for([&] {
            return std::any_of(seen.window.begin(), seen.window.end(), [&](const auto& m) {
                return m.first == b.message && (b.wheel == 0 || static_cast<short>(m.second) == b.wheel);
            });
        });
        check(windowed, std::string(b.action) + " reaches the window");
    }
    struct Key {
        const char* name;
        Json action;
        std::string hook_down;
        UINT window_down;
    };
    const Key keys[] = {
        {"a", Json::array({65, "a", 0}), "key down", WM_KEYDOWN},
        {"delete (extended)", Json::array({46, "delete", 1}), "key down", WM_KEYDOWN},
        {"f10 (system key)", Json::array({121, "f10", 0}), "key sys down", WM_SYSKEYDOWN},
    };
    for (const Key& k : keys) {
        seen.clear();
        play(input, screen, "EK", "key down", k.action);
        play(input, screen, "EK", "key up", k.action);
        const int vk = k.action[0].get<int>();
        check(seen.wait_for([&] {
            return std::count(seen.key_hook.begin(), seen.key_hook.end(), std::pair{k.hook_down, vk}) == 1;
        }),
              std::string("key ") + k.name + " reaches the keyboard hook as " + k.hook_down);
        check(seen.wait_for([&] {
            return std::any_of(seen.window.begin(), seen.window.end(),
                               [&](const auto& m) { return m.first == k.window_down && m.second == WPARAM(vk); });
        }),
              std::string("key ") + k.name + " reaches the window");
    }
}

std::string recorded_names() {
    std::string names;
    for (const auto& r : seen.recorded) {
        names += r.action_type + (r.event_type == "EK" ? " " + r.action.dump() : "") + "; ";
    }
    return names;
}

// Records what the backend synthesises, then plays the recording back.
void check_recording(win32::Win32Input& input, const win32::WindowsScreen& screen) {
    Recording handlers(create_win32_input(), screen);
    check(!handlers.listener.swapmousebuttons(), "buttons are not swapped in a fresh prefix");
    recorder::mouse_interval_ms = 100;
    seen.clear();
    recording = &handlers;

    // Moves every 10 ms for 600 ms: the interval keeps about one in ten.
    const double start = now_us();
    int sent = 0;
    for (int step = 0; step < 60; ++step, ++sent) {
        play(input, screen, "EM", "mouse move", Json::array({200 + step * 10, 300 + step * 5}));
        Sleep(10);
    }
    const double elapsed_ms = (now_us() - start) / 1000;
    Sleep(50); // let the last moves through
    {
        std::lock_guard lock(seen.mutex);
        const auto moves = std::count_if(seen.recorded.begin(), seen.recorded.end(),
                                         [](const auto& r) { return r.action_type == "mouse move"; });
        bool spaced = true;
        for (std::size_t i = 1; i < seen.recorded.size(); ++i) {
            spaced = spaced && seen.recorded[i].delay >= 100;
        }
        // One move per interval at most, counted from the first.
        check(moves >= 2 && moves <= elapsed_ms / 100 + 1 && spaced, "moves are sampled by the interval",
              std::to_string(moves) + " of " + std::to_string(sent) + " moves kept in " +
                  std::to_string(int(elapsed_ms)) + " ms");
        int lagging = 0;
        for (const auto& r : seen.recorded) {
            // The hooked move's own position, against the cursor read in the callback.
            const auto at = std::find_if(seen.mouse_hook.begin(), seen.mouse_hook.end(), [&](const auto& m) {
                return m.message == WM_MOUSEMOVE &&
                       std::abs(double(m.x) / screen.width - r.action[0].get<double>()) < 1e-9 &&
                       std::abs(double(m.y) / screen.height - r.action[1].get<double>()) < 1e-9;
            });
            lagging += at == seen.mouse_hook.end();
        }
        std::printf("figure recorded_moves_off_their_hooked_position %d\n", lagging);
    }
    seen.clear();

    // Moves are left out from here on, so the order of what is recorded is known.
    recorder::mouse_interval_ms = 0;
    play(input, screen, "EM", "mouse move", Json::array({"0.25%", "0.5%"}));
    for (const char* action : {"mouse left down", "mouse left up", "mouse right down", "mouse right up",
                               "mouse middle down", "mouse middle up", "mouse wheel up", "mouse wheel down"}) {
        play(input, screen, "EM", action, Json::array({-1, -1}));
    }
    // Playback has no side buttons; they are made here directly.
    ::mouse_event(MOUSEEVENTF_XDOWN, 0, 0, XBUTTON1, 0);
    ::mouse_event(MOUSEEVENTF_XUP, 0, 0, XBUTTON1, 0);
    ::mouse_event(MOUSEEVENTF_XDOWN, 0, 0, XBUTTON2, 0);
    ::mouse_event(MOUSEEVENTF_XUP, 0, 0, XBUTTON2, 0);
    const Json alt = Json::array({164, "lmenu", 0});
    const Json f4 = Json::array({115, "f4", 0});
    const Json f10 = Json::array({121, "f10", 0});
    const std::pair<const char*, Json> keys[] = {
        {"key down", Json::array({65, "a", 0})},
        {"key up", Json::array({65, "a", 0})},
        {"key down", Json::array({46, "delete", 1})},
        {"key up", Json::array({46, "delete", 1})},
        {"key down", Json::array({163, "rcontrol", 1})},
        {"key up", Json::array({163, "rcontrol", 1})},
        {"key down", alt},
        {"key down", f4},
        {"key up", f4},
        {"key up", alt},
        {"key down", f10},
        {"key up", f10},
    };
    for (const auto& [action_type, key] : keys) {
        play(input, screen, "EK", action_type, key);
    }
    const std::vector<std::string> expected_names = {
        "mouse left down", "mouse left up",  "mouse right down", "mouse right up", "mouse middle down",
        "mouse middle up", "mouse wheel up", "mouse wheel down", "mouse x1 down",  "mouse x1 up",
        "mouse x2 down",   "mouse x2 up",    "key down",         "key up",         "key down",
        "key up",          "key down",       "key up",           "key down",       "key down",
        "key up",          "key up",         "key down",         "key up"};
    const bool all = seen.wait_for([&] { return seen.recorded.size() >= expected_names.size(); });
    recording = nullptr;
    Sleep(20); // a hook call that read the handlers just before ends before they go

    std::vector<RecordedInput> recorded;
    {
        std::lock_guard lock(seen.mutex);
        check(all, "every click, wheel turn, side button and key is recorded", recorded_names());
        if (!all) {
            return;
        }
        std::vector<std::string> names;
        for (const auto& r : seen.recorded) {
            names.push_back(r.action_type);
        }
        check(names == expected_names, "recorded action types", recorded_names());
        check(seen.recorded[0].action == Json::array({0.25, 0.5}), "a click records the cursor as fractions",
              seen.recorded[0].action.dump());
        check(seen.recorded[14].action == Json::array({46, "delete", 1}) &&
                  seen.recorded[16].action == Json::array({163, "rcontrol", 1}) &&
                  seen.recorded[12].action == Json::array({65, "a", 0}),
              "extended keys keep their flag", recorded_names());
        check(seen.recorded[19].action == f4 && seen.recorded[22].action == f10,
              "Alt+F4 and F10 are recorded as key presses", recorded_names());
        const auto system_key = [](int vk) {
            return std::count(seen.key_hook.begin(), seen.key_hook.end(),
                              std::pair<std::string, int>{"key sys down", vk}) == 1;
        };
        check(system_key(115) && system_key(121), "Alt+F4 and F10 arrive as system key messages");
        check(seen.cursor_changes.size() == 12, "every accepted mouse event reports the cursor",
              std::to_string(seen.cursor_changes.size()) + " cursor reports");
        recorded = seen.recorded;
    }

    // Play the recording back as a script holds it (positions as fraction
    // texts) and record again: the same events come out.
    seen.clear();
    Recording replay_handlers(create_win32_input(), screen);
    recording = &replay_handlers;
    std::vector<RecordedInput> playable;
    for (const auto& r : recorded) {
        if (r.action_type.find(" x") != std::string::npos) {
            continue; // no playback for side buttons
        }
        Json action = r.action;
        if (r.event_type == "EM") {
            action = Json::array({fraction_text(r.action[0].get<double>()), fraction_text(r.action[1].get<double>())});
        }
        play(input, screen, r.event_type, r.action_type, action);
        playable.push_back(r);
    }
    const bool replayed = seen.wait_for([&] { return seen.recorded.size() >= playable.size(); });
    recording = nullptr;
    Sleep(20);
    std::lock_guard lock(seen.mutex);
    bool same = replayed && seen.recorded.size() == playable.size();
    for (std::size_t i = 0; same && i < playable.size(); ++i) {
        same = seen.recorded[i].action_type == playable[i].action_type && seen.recorded[i].action == playable[i].action;
    }
    check(same, "the recording plays back as recorded", recorded_names());
}

void check_swapped_buttons(win32::Win32Input& input, const win32::WindowsScreen& screen) {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Mouse", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    const wchar_t one[] = L"1";
    RegSetValueExW(key, L"SwapMouseButtons", 0, REG_SZ, reinterpret_cast<const BYTE*>(one), sizeof(one));
    Recording handlers(create_win32_input(), screen);
    check(handlers.listener.swapmousebuttons(), "SwapMouseButtons \"1\" in the registry is read");
    seen.clear();
    recording = &handlers;
    for (const char* action : {"mouse left down", "mouse left up", "mouse middle down", "mouse middle up"}) {
        play(input, screen, "EM", action, Json::array({-1, -1}));
    }
    const bool all = seen.wait_for([] { return seen.recorded.size() >= 4; });
    recording = nullptr;
    Sleep(20);
    {
        std::lock_guard lock(seen.mutex);
        check(all && seen.recorded[0].action_type == "mouse right down" &&
                  seen.recorded[1].action_type == "mouse right up" &&
                  seen.recorded[2].action_type == "mouse middle down",
              "swapped buttons exchange left and right, not middle", recorded_names());
    }
    const wchar_t zero[] = L"0";
    RegSetValueExW(key, L"SwapMouseButtons", 0, REG_SZ, reinterpret_cast<const BYTE*>(zero), sizeof(zero));
    RegCloseKey(key);
}

void check_clipboard(win32::Win32Input& input, const win32::WindowsScreen& screen) {
    seen.clear();
    const std::string text = "héllo 中文 Ω";
    play(input, screen, "EX", "input", Json(text));
    std::string held;
    if (OpenClipboard(nullptr)) {
        if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
            const auto* wide = static_cast<const wchar_t*>(GlobalLock(data));
            const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
            held.resize(size > 0 ? size - 1 : 0);
            WideCharToMultiByte(CP_UTF8, 0, wide, -1, held.data(), size, nullptr, nullptr);
            GlobalUnlock(data);
        }
        CloseClipboard();
    }
    check(held == text, "typing leaves the text on the clipboard", "clipboard holds '" + held + "'");
    const std::vector<std::pair<std::string, int>> paste = {
        {"key down", 162}, {"key down", 86}, {"key up", 86}, {"key up", 162}};
    check(seen.wait_for([&] { return seen.key_hook == paste; }), "typing presses Ctrl+V");
}

bool key_down_now(int vk) {
    return (GetAsyncKeyState(vk) & 0x8000) != 0;
}

// A run cut short with a key and a button held lets go of both.
void check_release_on_stop(win32::Win32Input& input, const win32::WindowsScreen& screen) {
    synthesizer_for(screen.numofmonitors).release_all();
    seen.clear();
    const auto hooked = [&](const char* key_message, UINT mouse_message) {
        return seen.wait_for([&] {
            const bool key = std::find(seen.key_hook.begin(), seen.key_hook.end(),
                                       std::pair<std::string, int>(key_message, VK_LSHIFT)) != seen.key_hook.end();
            const bool button = std::any_of(seen.mouse_hook.begin(), seen.mouse_hook.end(),
                                            [&](const auto& event) { return event.message == mouse_message; });
            return key && button;
        });
    };
    play(input, screen, "EK", "key down", Json::array({VK_LSHIFT, "lshift", 0}));
    play(input, screen, "EM", "mouse middle down", position_of(-1, -1));
    const bool pressed = hooked("key down", WM_MBUTTONDOWN);
    check(pressed && key_down_now(VK_LSHIFT) && key_down_now(VK_MBUTTON), "held: Shift and the middle button are down");
    synthesizer_for(screen.numofmonitors).release_all();
    const bool released = hooked("key up", WM_MBUTTONUP);
    check(released && !key_down_now(VK_LSHIFT) && !key_down_now(VK_MBUTTON), "a stop releases the held key and button");
}

// What plugins see: the test's own window in the list, with its class and
// frame-free geometry, activation, and a pixel of its background.
void check_desktop_view(HWND window) {
    const auto view = configure_input({}).create_desktop_view();
    const auto id = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(window));
    std::optional<WindowInfo> listed;
    for (const WindowInfo& found : view->windows()) {
        if (found.id == id) {
            listed = found;
        }
    }
    check(listed && listed->title == "reprisa wine test" && listed->class_name == "reprisa-wine-test",
          "EnumWindows lists the window with its title and class",
          listed ? listed->title + " / " + listed->class_name : "not listed");
    check(listed && listed->x == 0 && listed->y == 0 && listed->width == 1920 && listed->height == 1080,
          "the window's client area",
          listed ? pair_text(listed->x, listed->y) + " " + pair_text(listed->width, listed->height) : "");
    check(view->activate(id) && GetForegroundWindow() == window && view->active_window() &&
              view->active_window()->id == id,
          "SetForegroundWindow activates it, GetForegroundWindow sees it");
    check(!view->activate(0x7ffffff0), "a handle that is no listed window is not activated");

    // The window's class paints it in this colour (see main).
    const std::string colour = rgb_text(view->pixel(120, 120));
    check(colour == "#123456", "GetPixel reads the window's colour", colour);
    check(view->screen_size().width == 1920 && view->screen_size().height == 1080, "the screen's size");
}

void report_hook_figures() {
    std::vector<double> reads;
    for (int i = 0; i < 200; ++i) {
        const double start = now_us();
        cursor();
        reads.push_back(now_us() - start);
    }
    std::sort(reads.begin(), reads.end());
    std::printf("figure GetCursorPos_us_median %.2f\n", reads[reads.size() / 2]);
    std::lock_guard lock(seen.mutex);
    auto& times = seen.handler_us;
    if (times.empty()) {
        check(false, "hook callbacks were timed");
        return;
    }
    std::sort(times.begin(), times.end());
    std::printf("figure hook_callback_us_median %.2f\n", times[times.size() / 2]);
    std::printf("figure hook_callback_us_p99 %.2f\n", times[times.size() * 99 / 100]);
    std::printf("figure hook_callbacks_timed %zu\n", times.size());
}

// The Windows side of what the whole program needs of the system beyond Qt.
void check_system_layer() {
    check(operating_system_name() == "Windows", "the system's name is Windows", operating_system_name());

    // A bare name is looked up on PATH; anything with a folder is not.
    const std::pair<const char*, bool> programs[] = {
        {"reprisa.exe", false},  {"reprisa", false},           {"bin\\reprisa.exe", true},   {"bin/reprisa.exe", true},
        {"C:reprisa.exe", true}, {"C:\\x\\reprisa.exe", true}, {"\\\\host\\s\\r.exe", true}, {"1:x", false},
    };
    std::string wrong;
    for (const auto& [program, has_folder] : programs) {
        if (names_a_folder(program) != has_folder) {
            wrong += std::string(" ") + program;
        }
    }
    check(wrong.empty(), "program paths with a folder: '\\', '/' and drives", "misjudged:" + wrong);

    struct GbkCase {
        const char* name;
        std::string bytes;
        std::string expected; // the UTF-8 text, or the start of the error
        bool fails;
    };
    const GbkCase cases[] = {
        {"Chinese text", "\xC4\xE3\xBA\xC3 \xD6\xD0\xCE\xC4", "\xE4\xBD\xA0\xE5\xA5\xBD \xE4\xB8\xAD\xE6\x96\x87",
         false},
        {"plain ASCII", "{a: 1}", "{a: 1}", false},
        {"nothing", "", "", false},
        {"a lead byte before a space", "ab\x81\x20",
         "The script is neither UTF-8 nor GBK text (byte 3 cannot be decoded)", true},
        {"a lead byte at the end", "ab\xC4",
         "The script is neither UTF-8 nor GBK text (byte 3 starts an incomplete character)", true},
    };
    for (const GbkCase& c : cases) {
        std::string got;
        bool failed = false;
        try {
            got = gbk_to_utf8(c.bytes);
        } catch (const Error& error) {
            got = error.what();
            failed = true;
        }
        check(failed == c.fails && got == c.expected, std::string("GBK: ") + c.name, got);
    }

    // Standard output through its handle: written whole, and missing when the
    // process has none.
    HANDLE reader = nullptr;
    HANDLE writer = nullptr;
    CreatePipe(&reader, &writer, nullptr, 0);
    const HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, writer);
    const bool has_output = has_standard_output();
    const std::string line(100000, 'x');
    std::thread drain([&] {
        write_standard_output(line.data(), line.size());
        CloseHandle(writer);
    });
    std::string read;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(reader, buffer, sizeof buffer, &n, nullptr) && n > 0) {
        read.append(buffer, n);
    }
    drain.join();
    CloseHandle(reader);
    SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
    const bool without_output = !has_standard_output();
    SetStdHandle(STD_OUTPUT_HANDLE, saved);
    check(has_output && read == line, "the log's lines reach standard output whole",
          std::to_string(read.size()) + " of " + std::to_string(line.size()) + " bytes");
    check(without_output, "a process without standard output is told so");

    use_fine_timers();
    std::vector<double> sleeps;
    for (int i = 0; i < 20; ++i) {
        const double start = now_us();
        Sleep(1);
        sleeps.push_back(now_us() - start);
    }
    std::sort(sleeps.begin(), sleeps.end());
    std::printf("figure sleep_1ms_us_median %.0f\n", sleeps[sleeps.size() / 2]);
}

} // namespace

int main() {
    check_system_layer();
    const auto input = create_win32_input();
    const win32::WindowsScreen screen = win32::load_windows_screen(*input);
    check(screen.width == 1920 && screen.height == 1080 && screen.numofmonitors == 1,
          "metrics: 1920 by 1080 on one monitor",
          std::to_string(screen.width) + "x" + std::to_string(screen.height) + ", " +
              std::to_string(screen.numofmonitors) + " monitors");

    WNDCLASSW window_class{};
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"reprisa-wine-test";
    // Painted by the window's own thread; what another thread draws through
    // GetDC does not reach Wine's screen.
    window_class.hbrBackground = CreateSolidBrush(RGB(0x12, 0x34, 0x56));
    RegisterClassW(&window_class);
    HWND window =
        CreateWindowExW(WS_EX_TOPMOST, window_class.lpszClassName, L"reprisa wine test", WS_POPUP | WS_VISIBLE, 0, 0,
                        screen.width, screen.height, nullptr, nullptr, window_class.hInstance, nullptr);
    SetForegroundWindow(window);
    SetFocus(window);

    input->install_mouse_hook([](const win32::MouseHookEvent& event) {
        {
            std::lock_guard lock(seen.mutex);
            seen.mouse_hook.push_back(event);
        }
        if (auto* handlers = recording.load()) {
            const double start = now_us();
            handlers->mouse_handler(event);
            const double spent = now_us() - start;
            std::lock_guard lock(seen.mutex);
            seen.handler_us.push_back(spent);
        }
        seen.changed.notify_all();
        return true;
    });
    input->install_keyboard_hook([](const win32::KeyboardHookEvent& event) {
        {
            std::lock_guard lock(seen.mutex);
            seen.key_hook.emplace_back(std::string(event.message), event.vk);
        }
        if (auto* handlers = recording.load()) {
            const double start = now_us();
            handlers->get_keyboard_event(event);
            const double spent = now_us() - start;
            std::lock_guard lock(seen.mutex);
            seen.handler_us.push_back(spent);
        }
        seen.changed.notify_all();
        return true;
    });

    const DWORD main_thread = GetCurrentThreadId();
    std::thread worker([&] {
        try {
            Sleep(1000); // the window is mapped and raised on the X side
            check_moves(*input, screen);
            check_input_reaches_hooks_and_window(*input, screen);
            check_recording(*input, screen);
            check_swapped_buttons(*input, screen);
            check_clipboard(*input, screen);
            check_release_on_stop(*input, screen);
            check_desktop_view(window);
            report_hook_figures();
        } catch (const std::exception& error) {
            check(false, "no failure escapes", error.what());
        }
        PostThreadMessageW(main_thread, WM_QUIT, 0, 0);
    });
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    worker.join();
    std::printf("%d known gaps of Wine\n%d passed, %d failed\n", gaps, passed, failed);
    return failed == 0 && passed > 0 ? 0 : 1;
}
