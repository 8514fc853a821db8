#pragma once

#include "Event/EventWaiter.h"

namespace reprisa {

// How each program starts (the window, the player, reprisa-record), in two
// steps: the player reads its command line between them, which is logged and
// chooses the input backend. Both on the main thread, once.

// First, before the first log line: the program folder, from the path the
// program was started by, and the log.
void start_logging(const char* argv0);

struct StartedInput {
    // Where runners play, with the desktop view that plugins look at.
    PlaybackTarget playback;
    // Whether anything here can watch the keys (a stop key needs it).
    bool can_listen = false;
};

// Then, once the backend is chosen and before any listener or runner starts:
// the event front of the system this build targets, the desktop view for
// plugins, and the recorder front with the system's listener. Throws when the
// display cannot be reached or the system is not supported. Plugins are loaded
// later, where each program plays: the window when it opens, the player on its
// runner's thread, where a stop can end one that loads without end.
// `plays` false: the program only records, and makes no virtual device where
// the backend knows the desktop's size without one.
StartedInput start_input(bool plays = true);

} // namespace reprisa
