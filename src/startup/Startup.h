#pragma once

#include "Event/EventWaiter.h"
#include "input/Platform.h"

#include <QCommandLineOption>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QCommandLineParser;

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

// The backend a user's text names (--backend, config.ini's Backend=) among
// those this system chooses from; none for any other text.
std::optional<BackendKind> selectable_backend(std::string_view name);

// Their names for a message, each between `quote`s, joined by `separator`.
std::string selectable_backend_names(std::string_view separator, std::string_view quote = {});

// Why --backend `name` is refused: the usage error's text.
std::string refused_backend_text(std::string_view name);

// The options that choose how input is reached (--backend, --screen WxH,
// --layout), declared once for every program that takes them and read the
// same way; their help says what a program that plays or records does with them.
class InputCommandLine {
public:
    enum class Use { plays, records };
    explicit InputCommandLine(Use use);

    // Adds the three after the parser's other options.
    void add_to(QCommandLineParser& parser) const;
    bool any_set(const QCommandLineParser& parser) const;
    // Reads them into `input`: the usage error's text when one is wrong, else
    // nothing. The backend is configured with the result (configure_input).
    std::optional<QString> read(const QCommandLineParser& parser, InputOptions& input) const;

private:
    Use use_;
    QCommandLineOption backend_;
    QCommandLineOption screen_;
    QCommandLineOption layout_;
};

// Then, once the backend is chosen and before any listener or runner starts:
// the event front of the system this build targets with the backend's
// synthesiser, the desktop view for plugins, and the recorder front with the
// backend's listener. Throws when the display cannot be reached or the system
// is not supported. Plugins are loaded later, where each program plays: the
// window when it opens, the player on its runner's thread, where a stop can
// end one that loads without end.
// `plays` false: the program only records, and makes no virtual device where
// the backend knows the desktop's size without one.
StartedInput start_input(const Backend& backend, bool plays = true);

} // namespace reprisa
