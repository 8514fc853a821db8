#include "Util/StopSignals.h"

#include <QCoreApplication>
#include <QMetaObject>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <csignal>
#include <mutex>

namespace reprisa {
namespace {

std::mutex handler_mutex;
std::function<void(int)> handler;     // guarded by handler_mutex
QCoreApplication* quitting = nullptr; // guarded by handler_mutex

int signal_number(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
        return SIGINT;
    case CTRL_BREAK_EVENT:
        return SIGBREAK;
    default:
        return SIGTERM;
    }
}

// The system calls this on a thread of its own. After a close, log-off or
// shut-down event the process ends as soon as it returns, so it waits there
// for the program to finish its run and exit (the system ends it after a few
// seconds in any case).
BOOL WINAPI on_console_event(DWORD event) {
    {
        std::lock_guard lock(handler_mutex);
        if (handler) {
            handler(signal_number(event));
        }
        if (quitting != nullptr) {
            QMetaObject::invokeMethod(quitting, &QCoreApplication::quit, Qt::QueuedConnection);
        }
    }
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        Sleep(INFINITE);
    }
    return TRUE;
}

void install_console_handler() {
    static std::once_flag installed;
    std::call_once(installed, [] { SetConsoleCtrlHandler(on_console_event, TRUE); });
}

} // namespace

void watch_stop_signals(std::function<void(int)> on_stop) {
    {
        std::lock_guard lock(handler_mutex);
        handler = std::move(on_stop);
    }
    install_console_handler();
}

void stop_watching_signals() {
    {
        std::lock_guard lock(handler_mutex);
        handler = nullptr;
    }
    watch_stop_failures(nullptr);
}

std::string quit_on_stop_signals(QCoreApplication& app) {
    {
        std::lock_guard lock(handler_mutex);
        quitting = &app;
    }
    QObject::connect(&app, &QObject::destroyed, [] {
        std::lock_guard lock(handler_mutex);
        quitting = nullptr;
    });
    install_console_handler();
    return {};
}

int quit_signal() {
    return 0;
}

} // namespace reprisa
