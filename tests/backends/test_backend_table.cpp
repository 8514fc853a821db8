// One table of script steps and the synthesiser calls each must cause, played
// through the one interpretation of events against every backend's
// synthesiser over its fake of the system: X11's stand-in, Windows over
// FakeWin32Input, uinput over FakeUinputDevice and macOS over FakeQuartz. A
// step that a backend plays another way is stated by the feature it needs,
// and the backends without it are listed as skipped.
#include "Event/EventWaiter.h"
#include "Event/ScriptEvent.h"
#include "Util/Error.h"
#include "Util/Json.h"
#include "input/InputSynthesizer.h"
#include "platform/fake/FakeQuartz.h"
#include "platform/fake/FakeUinputDevice.h"
#include "platform/fake/FakeWin32Input.h"
#include "platform/fake/RecordingSynthesizer.h"
#include "platform/macos/QuartzSynthesizer.h"
#include "platform/uinput/UinputSynthesizer.h"
#include "platform/windows/Win32Synthesizer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace reprisa {
namespace {

// Lists every call playback makes of the seam, in one text each, and passes
// it on to the backend's own synthesiser.
class ListingSynthesizer : public InputSynthesizer {
public:
    explicit ListingSynthesizer(std::shared_ptr<InputSynthesizer> real) : real_(std::move(real)) {}

    std::vector<std::string> calls;

    int screen_width() override { return real_->screen_width(); }
    int screen_height() override { return real_->screen_height(); }
    int monitors() override { return real_->monitors(); }
    bool integer_beside_fraction_is_fraction() const override { return real_->integer_beside_fraction_is_fraction(); }
    void move_to(int x, int y) override {
        calls.push_back("move " + std::to_string(x) + " " + std::to_string(y));
        real_->move_to(x, y);
    }
    void move_to_fraction_pixel(int x, int y) override {
        calls.push_back("fraction " + std::to_string(x) + " " + std::to_string(y));
        real_->move_to_fraction_pixel(x, y);
    }
    void button(MouseButton button, bool down) override {
        const char* names[] = {"left", "right", "middle"};
        calls.push_back(std::string(names[static_cast<int>(button)]) + (down ? " down" : " up"));
        real_->button(button, down);
    }
    void scroll(int steps) override {
        calls.push_back("scroll " + std::to_string(steps));
        real_->scroll(steps);
    }
    void key(const std::string& name, bool down) override {
        calls.push_back("key " + name + (down ? " down" : " up"));
        real_->key(name, down);
    }
    bool knows_key(const std::string& name) const override { return real_->knows_key(name); }
    bool plays_key_codes() const override { return real_->plays_key_codes(); }
    void key(const KeyStroke& stroke, bool down) override {
        calls.push_back("key " + std::to_string(stroke.code) + (stroke.extended ? " extended" : "") +
                        (down ? " down" : " up"));
        real_->key(stroke, down);
    }
    void type_text(const std::string& utf8) override {
        calls.push_back((pastes_text() ? "paste " : "type ") + utf8);
        real_->type_text(utf8);
    }
    bool pastes_text() const override { return real_->pastes_text(); }
    void release_all() override { real_->release_all(); }

private:
    std::shared_ptr<InputSynthesizer> real_;
};

// What a backend's synthesiser states about itself, as the table asks it.
enum class Feature {
    Any,
    KeyNames,              // keys play by name
    KeyCodes,              // keys play by their recorded code (Windows)
    TypedText,             // a text is typed
    PastedText,            // a text is pasted (Windows)
    PixelBesideFraction,   // an integer beside a fraction stays a pixel
    FractionBesideFraction // both count as fractions (Windows)
};

bool has(InputSynthesizer& synthesizer, Feature feature) {
    switch (feature) {
    case Feature::Any:
        return true;
    case Feature::KeyNames:
        return !synthesizer.plays_key_codes();
    case Feature::KeyCodes:
        return synthesizer.plays_key_codes();
    case Feature::TypedText:
        return !synthesizer.pastes_text();
    case Feature::PastedText:
        return synthesizer.pastes_text();
    case Feature::PixelBesideFraction:
        return !synthesizer.integer_beside_fraction_is_fraction();
    case Feature::FractionBesideFraction:
        return synthesizer.integer_beside_fraction_is_fraction();
    }
    return false;
}

// A backend: its synthesiser over its fake, and how many outputs the fake has
// seen so far.
struct Backend {
    std::string name;
    std::shared_ptr<InputSynthesizer> synthesizer;
    std::function<std::size_t()> outputs;
};

std::vector<Backend> backends() {
    std::vector<Backend> all;
    auto x11 = std::make_shared<test::RecordingSynthesizer>();
    all.push_back({"x11", x11, [x11] { return x11->calls.size(); }});

    auto windows = std::make_shared<win32::FakeWin32Input>();
    all.push_back(
        {"windows", std::make_shared<win32::Win32Synthesizer>(windows), [windows] { return windows->calls.size(); }});

    auto written = std::make_shared<uinput::FakeUinputDevice::Record>();
    all.push_back(
        {"uinput",
         std::make_shared<UinputSynthesizer>(std::make_unique<uinput::FakeUinputDevice>(*written), 1920, 1080),
         [written] { return written->events.size(); }});

    mac::fake::FakeQuartz::get().reset();
    all.push_back({"macos", std::make_shared<mac::QuartzSynthesizer>(), [] {
                       mac::fake::FakeQuartz& quartz = mac::fake::FakeQuartz::get();
                       std::lock_guard lock(quartz.mutex);
                       return quartz.posted.size();
                   }});
    return all;
}

struct Step {
    const char* name;
    Feature needs;
    const char* event_type;
    const char* action_type;
    const char* action; // JSON
    std::vector<std::string> calls;
    bool fails = false;
};

// Positions are taken against a 1920 by 1080 primary screen, whatever the
// backend's own size.
const Step kSteps[] = {
    {"move_in_pixels", Feature::Any, "EM", "mouse move", "[960, 540]", {"move 960 540"}},
    {"move_in_fractions", Feature::Any, "EM", "mouse move", R"(["0.5%", "0.25%"])", {"fraction 960 270"}},
    {"click_where_the_cursor_is", Feature::Any, "EM", "mouse left down", "[-1, -1]", {"left down"}},
    {"release_after_a_move", Feature::Any, "EM", "mouse right up", "[10, 20]", {"move 10 20", "right up"}},
    {"middle_button", Feature::Any, "EM", "mouse middle down", "[-1, -1]", {"middle down"}},
    {"wheel_up", Feature::Any, "EM", "mouse wheel up", "[-1, -1]", {"scroll 1"}},
    {"wheel_down", Feature::Any, "EM", "mouse wheel down", "[-1, -1]", {"scroll -1"}},
    {"side_button_moves_only", Feature::Any, "EM", "mouse x1 down", "[5, 5]", {"move 5 5"}},
    {"two_numbers_are_no_position", Feature::Any, "EM", "mouse move", "[0.5, 0.5]", {}, true},
    {"integer_beside_fraction_is_a_pixel",
     Feature::PixelBesideFraction,
     "EM",
     "mouse move",
     "[1, 0.5]",
     {"move 1 540"}},
    {"integer_beside_fraction_is_a_fraction",
     Feature::FractionBesideFraction,
     "EM",
     "mouse move",
     "[1, 0.5]",
     {"fraction 1920 540"}},
    {"key_by_name", Feature::KeyNames, "EK", "key down", R"([65, "a", 0])", {"key a down"}},
    {"key_by_code", Feature::KeyCodes, "EK", "key down", R"([65, "a", 0])", {"key 65 down"}},
    {"extended_key_by_name", Feature::KeyNames, "EK", "key up", R"([46, "delete", 1])", {"key delete up"}},
    {"extended_key_by_code", Feature::KeyCodes, "EK", "key up", R"([46, "delete", 1])", {"key 46 extended up"}},
    {"key_without_code_by_name", Feature::KeyNames, "EK", "key down", R"([null, "shift", 0])", {"key shift down"}},
    {"key_without_code_fails", Feature::KeyCodes, "EK", "key down", R"([null, "shift", 0])", {}, true},
    {"unknown_key_action", Feature::Any, "EK", "key press", R"([65, "a", 0])", {}},
    {"text_typed", Feature::TypedText, "EX", "input", R"("hi")", {"type hi"}},
    {"text_pasted", Feature::PastedText, "EX", "input", R"("hi")", {"paste hi"}},
    {"empty_text_types_nothing", Feature::TypedText, "EX", "input", R"("")", {}},
    {"empty_text_is_pasted", Feature::PastedText, "EX", "input", R"("")", {"paste "}},
};

class Playing : public EventWaiter {
public:
    explicit Playing(std::shared_ptr<InputSynthesizer> synthesizer) : target_{std::move(synthesizer), 1920, 1080} {}
    void sleep(double /*msecs*/) override {}
    const PlaybackTarget* playback_target() const override { return &target_; }

private:
    PlaybackTarget target_;
};

TEST(BackendTable, EveryBackendMakesTheCallsOfEveryStepItCanPlay) {
    auto log = test::capture_log();
    for (Backend& backend : backends()) {
        auto listing = std::make_shared<ListingSynthesizer>(backend.synthesizer);
        Playing runner(listing);
        std::vector<std::string> skipped;
        for (const Step& step : kSteps) {
            SCOPED_TRACE(backend.name + ": " + step.name);
            if (!has(*listing, step.needs)) {
                skipped.push_back(step.name);
                continue;
            }
            listing->calls.clear();
            const std::size_t before = backend.outputs();
            const Json event{{"delay", 0},
                             {"event_type", step.event_type},
                             {"action_type", step.action_type},
                             {"action", Json::parse(step.action)}};
            if (step.fails) {
                EXPECT_THROW(ScriptEvent(event).execute(runner), Error);
            } else {
                ScriptEvent(event).execute(runner);
            }
            EXPECT_EQ(listing->calls, step.calls);
            // The backend's own synthesiser reached its fake for every call.
            if (step.calls.empty()) {
                EXPECT_EQ(backend.outputs(), before);
            } else {
                EXPECT_GT(backend.outputs(), before);
            }
            listing->release_all();
        }
        // Each backend plays one of each pair of ways, and nothing else is skipped.
        EXPECT_EQ(skipped.size(), 6u) << backend.name << ::testing::PrintToString(skipped);
    }
}

} // namespace
} // namespace reprisa
