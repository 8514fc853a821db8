#pragma once

#include "Event/EventWaiter.h"
#include "input/Platform.h"

#include <QString>

#include <memory>
#include <optional>

class QCommandLineParser;
class QCommandLineOption;

namespace reprisa {

namespace recorder {
class RecorderFront;
}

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
    // The recorder front on the system's listener, for whatever records or
    // watches keys; made on the main thread.
    std::shared_ptr<recorder::RecorderFront> recording;
};

// The options that choose how input is reached (--backend, --screen WxH,
// --layout), read the same way by every program: the usage error's text when
// one is wrong, else nothing. The backend's name is checked by configure_input.
std::optional<QString> read_input_options(const QCommandLineParser& parser, const QCommandLineOption& backend,
                                          const QCommandLineOption& screen, const QCommandLineOption& layout,
                                          InputOptions& input);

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
