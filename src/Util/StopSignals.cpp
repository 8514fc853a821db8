#include "Util/StopSignals.h"

#include <csignal>
#include <mutex>
#include <thread>
#include <pthread.h>

namespace reprisa {
namespace {

std::mutex handler_mutex;
std::function<void(int)> handler;      // guarded by handler_mutex
std::function<void()> failure_handler; // guarded by handler_mutex

sigset_t stop_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

void wait_for_signals() {
    const sigset_t set = stop_set();
    for (;;) {
        int number = 0;
        if (sigwait(&set, &number) != 0) {
            continue;
        }
        std::lock_guard lock(handler_mutex);
        if (handler) {
            handler(number);
        }
    }
}

} // namespace

void watch_stop_signals(std::function<void(int)> on_stop) {
    {
        std::lock_guard lock(handler_mutex);
        handler = std::move(on_stop);
    }
    static std::once_flag started;
    std::call_once(started, [] {
        const sigset_t set = stop_set();
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        // Lives until the process ends; it only ever waits in sigwait.
        std::thread(wait_for_signals).detach();
    });
}

void watch_stop_failures(std::function<void()> on_failure) {
    std::lock_guard lock(handler_mutex);
    failure_handler = std::move(on_failure);
}

void stop_on_failure() {
    std::lock_guard lock(handler_mutex);
    if (failure_handler) {
        failure_handler();
    }
}

void stop_watching_signals() {
    std::lock_guard lock(handler_mutex);
    handler = nullptr;
    failure_handler = nullptr;
}

} // namespace reprisa
