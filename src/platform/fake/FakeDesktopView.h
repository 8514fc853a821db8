#pragma once

#include "input/DesktopView.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace reprisa::test {

// A desktop for tests: windows, pixels and the screen as the test sets them,
// and the activations asked for. Used from one thread at a time.
class FakeDesktopView : public DesktopView {
public:
    bool sees_windows() override { return windows_seen; }
    bool sees_pixels() override { return pixels_seen; }
    std::vector<WindowInfo> windows() override {
        ++window_queries;
        std::vector<WindowInfo> listed = listed_windows;
        for (WindowInfo& window : listed) {
            window.active = window.id == active_id;
        }
        return listed;
    }
    bool activate(std::uint64_t id) override {
        activated.push_back(id);
        for (const WindowInfo& window : listed_windows) {
            if (window.id == id) {
                active_id = id;
                return true;
            }
        }
        return false;
    }
    Rgb pixel(int x, int y) override {
        read_pixels.emplace_back(x, y);
        const auto found = pixels.find({x, y});
        return found != pixels.end() ? found->second : background;
    }
    Size screen_size() override { return screen; }

    bool windows_seen = true;
    bool pixels_seen = true;
    std::vector<WindowInfo> listed_windows;
    std::uint64_t active_id = 0;
    std::map<std::pair<int, int>, Rgb> pixels;
    Rgb background{};
    Size screen{1920, 1080};

    std::vector<std::uint64_t> activated;
    std::vector<std::pair<int, int>> read_pixels;
    int window_queries = 0;
};

} // namespace reprisa::test
