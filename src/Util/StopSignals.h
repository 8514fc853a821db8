#pragma once

#include <functional>
#include <string>

class QCoreApplication;

namespace reprisa {

// SIGINT, SIGTERM, SIGHUP, SIGUSR1 and SIGUSR2 end a run the way the stop key does. Call before
// any other thread starts: the signals are blocked in the calling thread and
// so in every thread it starts later, and one thread of its own waits for
// them and calls `on_stop` with the signal's number, for every signal (a
// second Ctrl+C must not end the process before the run has let go of its
// keys). On Windows the console's Ctrl+C (SIGINT), Ctrl+Break (SIGBREAK) and
// close, log-off and shut-down events (SIGTERM) take their place; `on_stop`
// runs on the thread the system starts for them.
void watch_stop_signals(std::function<void(int)> on_stop);

// Failures outside the runner that leave nothing sensible to play (the
// display refused a request) stop the run as the stop key does, and the run
// ends with status 1. `on_failure` is called on the failing thread, at most
// once per failure; it must only set flags and wake the runner.
void watch_stop_failures(std::function<void()> on_failure);
void stop_on_failure();

// Drops the handlers (later signals are still swallowed); call before what it
// refers to goes away.
void stop_watching_signals();

// The stop signals above (on Windows: the console's Ctrl+C, Ctrl+Break
// and close events) end `app`'s event loop instead of the process. Gives the
// reason when they cannot be watched, else an empty text.
std::string quit_on_stop_signals(QCoreApplication& app);
// The first signal that ended the loop, or 0, also for SIGINT and SIGTERM,
// which end it as the stop key does. Always 0 on Windows, whose console
// events end it as the stop key does.
int quit_signal();

} // namespace reprisa
