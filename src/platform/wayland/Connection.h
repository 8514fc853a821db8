#pragma once

#include "platform/wayland/Compositor.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct wl_display;
struct wl_output;
struct wl_registry;
struct wl_registry_listener;
struct zxdg_output_v1;
struct zxdg_output_manager_v1;

namespace reprisa::wayland {

// One wl_output and, where the compositor offers xdg-output, its xdg-output;
// their events fill `report`.
struct Output {
    wl_output* output = nullptr;
    zxdg_output_v1* xdg = nullptr;
    OutputReport report;
    Area xdg_area;
};

// A connection to the compositor named by WAYLAND_DISPLAY and the globals
// every user of it binds: the outputs and the xdg-output manager. The owner
// binds the rest in its own registry listener, which offers each global to
// bind() first. Lives on one thread; the listeners reach it through their
// data pointer.
struct Connection {
    std::string socket; // WAYLAND_DISPLAY, once it was read
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    zxdg_output_manager_v1* xdg_manager = nullptr;
    std::vector<std::unique_ptr<Output>> outputs;

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Binds the global when it is an output or the first xdg-output manager;
    // false for any other.
    bool bind(wl_registry* from, std::uint32_t name, std::string_view interface, std::uint32_t version);

    // Connects, hands the registry's globals to `listener` with `data`, and
    // makes `rounds` round trips within `timeout`: the first brings the
    // globals, after which each output's xdg-output is asked for; each later
    // one brings the answers to what the one before asked. False, with the
    // reason in `why_not`, when the compositor cannot be reached or does not
    // answer in time.
    bool open(const wl_registry_listener& listener, void* data, int rounds, std::chrono::milliseconds timeout,
              std::string& why_not);
};

// Dispatches the compositor's events until `done` holds or the deadline
// passes; false on a deadline or a broken connection.
bool dispatch_until(wl_display* display, const bool& done, std::chrono::steady_clock::time_point deadline);

// wl_display_roundtrip with a deadline: a compositor that stops answering must
// not hold the caller.
bool roundtrip(wl_display* display, std::chrono::steady_clock::time_point deadline);

// `what` followed by why: the connection's error, or that time ran out.
std::string failure(wl_display* display, const std::string& what);

} // namespace reprisa::wayland
