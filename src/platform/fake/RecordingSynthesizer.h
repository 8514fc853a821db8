#pragma once

#include "input/InputSynthesizer.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace reprisa::test {

// Stands in for the platform's synthesiser on a 1920 by 1080 screen and lists
// what playback asked for, one text per call ("move 960 540", "key a down").
class RecordingSynthesizer : public InputSynthesizer {
public:
    std::vector<std::string> calls;
    std::function<void()> after_call;      // runs after each call is listed
    std::vector<std::string> unknown_keys; // names knows_key() refuses

    int screen_width() override { return 1920; }
    int screen_height() override { return 1080; }
    void move_to(int x, int y) override { note("move " + std::to_string(x) + " " + std::to_string(y)); }
    void button(MouseButton button, bool down) override {
        const char* names[] = {"left", "right", "middle"};
        note(std::string(names[static_cast<int>(button)]) + (down ? " down" : " up"));
    }
    void scroll(int steps) override { note("scroll " + std::to_string(steps)); }
    void key(const std::string& name, bool down) override { note("key " + name + (down ? " down" : " up")); }
    bool knows_key(const std::string& name) const override {
        return std::find(unknown_keys.begin(), unknown_keys.end(), name) == unknown_keys.end();
    }
    void type_text(const std::string& text) override { note("type " + text); }
    void release_all() override { note("release all"); }
    void release_for_pause() override { note("release for pause"); }
    void press_again() override { note("press again"); }

private:
    void note(std::string call) {
        calls.push_back(std::move(call));
        if (after_call) {
            after_call();
        }
    }
};

} // namespace reprisa::test
