#pragma once

#include "Util/Json.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace reprisa {

class DesktopView;

// What the `reprisa` table of plugins reaches while a runner plays: the desktop
// as the backend sees it, the screen size that event positions are measured
// against, and the runner's wait, which a stop cuts short. A runner sets it on
// its own thread for the length of its run; plugin functions use it there.
struct PluginHost {
    // Null: the backend sees no desktop.
    std::shared_ptr<DesktopView> desktop;
    int screen_width = 0;
    int screen_height = 0;
    // Waits the time unless a stop comes first; false when a stop ended it.
    std::function<bool(std::chrono::milliseconds)> wait;
    // Told, on the runner thread, of trouble a plugin met: a function that
    // failed, or an error or warning a plugin logged (a wait that ran out).
    // The text is the line as logged. May be empty.
    std::function<void(const std::string&)> trouble;
    // Whether the run was told that windows or pixels cannot be seen; said once per run.
    bool said_no_windows = false;
    bool said_no_pixels = false;
    // The folder of the script that plays, which image paths are relative to.
    std::string script_folder;
    // Plays an event's content ("delay", "event_type", "action_type",
    // "action") as the walk plays an event object: logged, then executed.
    std::function<void(const Json& content)> play_event;
};

// The host of the run in progress (none outside a run). Set and cleared by the
// runner thread; the pointer itself is atomic.
void set_plugin_host(PluginHost* host);
PluginHost* plugin_host();
// Tells the run in progress, if it listens, of a plugin's trouble.
void tell_plugin_trouble(const std::string& line);

// Sets the host for the life of the scope.
class PluginHostScope {
public:
    explicit PluginHostScope(PluginHost& host) { set_plugin_host(&host); }
    ~PluginHostScope() { set_plugin_host(nullptr); }
    PluginHostScope(const PluginHostScope&) = delete;
    PluginHostScope& operator=(const PluginHostScope&) = delete;
};

} // namespace reprisa
