#include "Util/StopSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace reprisa {
namespace {

std::mutex handler_mutex;
std::function<void(int)> handler; // guarded by handler_mutex

sigset_t stop_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    // Their default action ends the process on the spot, keys held.
    sigaddset(&set, SIGUSR1);
    sigaddset(&set, SIGUSR2);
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

// The handler only writes to a pipe; the event loop reads it.
int quit_pipe[2] = {-1, -1};
volatile std::sig_atomic_t first_quit_signal = 0;

void on_quit_signal(int number) {
    if (first_quit_signal == 0) {
        first_quit_signal = number;
    }
    const char byte = 1;
    [[maybe_unused]] const auto written = write(quit_pipe[1], &byte, 1);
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

void stop_watching_signals() {
    {
        std::lock_guard lock(handler_mutex);
        handler = nullptr;
    }
    watch_stop_failures(nullptr);
}

std::string quit_on_stop_signals(QCoreApplication& app) {
    // pipe2 is Linux's own; macOS has only pipe.
    if (pipe(quit_pipe) != 0) {
        return std::strerror(errno);
    }
    fcntl(quit_pipe[0], F_SETFD, FD_CLOEXEC);
    fcntl(quit_pipe[1], F_SETFD, FD_CLOEXEC);
    // Lives as long as the application object.
    auto* notifier = new QSocketNotifier(quit_pipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] { app.quit(); });
    struct sigaction action {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2}) {
        sigaction(number, &action, nullptr);
    }
    return {};
}

int quit_signal() {
    // Ctrl+C and SIGTERM are the usual ways to end a recording from a terminal
    // or a script, so they end it as the stop key does.
    const int number = first_quit_signal;
    return number == SIGINT || number == SIGTERM ? 0 : number;
}

} // namespace reprisa
