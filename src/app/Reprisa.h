#pragma once

#include "Event/EventWaiter.h"
#include "input/DesktopView.h"
#include "input/Platform.h"
#include "startup/Startup.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace reprisa {

// The start that the player and the window program share. Where the window's
// libraries load slower than a short playback takes (Linux), the player is a
// program without them (PlayerMain.cpp) that starts the window program
// (WindowMain.cpp) in its place; elsewhere the window program is both.

// What a program does with a command line that names no script: the window
// program opens its window with the input options given, the player starts the
// window program. `capture`, when not empty, is --capture's PNG in place of the
// window. Gives the exit status.
using WindowOpener = std::function<int(int& argc, char** argv, const InputOptions& input, const QString& capture)>;

// Sets up the process and the log, reads the command line and plays the
// scripts it names, or, when it names none, hands over to `open_window`.
// Main thread; gives the exit status.
int run_program(int& argc, char** argv, const WindowOpener& open_window);

// The input the window works with, started.
struct WindowInput {
    PlaybackTarget playback;
    // The recorder front, for the window's recording and hotkeys.
    std::shared_ptr<recorder::RecorderFront> recording;
    // Said in the log already; for the window's log view too.
    std::vector<std::string> warnings;
};

// The window's start around `show`, which makes and runs the window: the
// backend (the command line's, else config.ini's Backend=, else the session's)
// and its input. A failure is said on standard error as well as in the log.
// `program` is the path the program was started by. Gives the exit status.
// --capture: reaches the desktop with the input options given and hands it to
// `capture`; a bad option is a usage error (2). Gives the exit status.
int capture_with(const char* program, const InputOptions& options, const std::function<int(DesktopView&)>& capture);

int run_window(const char* program, InputOptions options, const std::function<int(WindowInput&)>& show);

} // namespace reprisa
