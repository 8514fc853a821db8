#include "startup/Startup.h"

#include "Event/ScriptEvent.h"
#include "Recorder/Recorder.h"
#include "Util/FileNames.h"
#include "Util/Log.h"
#include "Util/Paths.h"
#include "Util/System.h"
#include "input/Platform.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace reprisa {

void start_logging(const char* argv0) {
    set_program_path(running_program_file(file_name_from_bytes(argv0)));
    prepare_program_folder();
    setup_logging();
}

std::optional<QString> read_input_options(const QCommandLineParser& parser, const QCommandLineOption& backend,
                                          const QCommandLineOption& screen, const QCommandLineOption& layout,
                                          InputOptions& input) {
    if (parser.isSet(screen)) {
        static const QRegularExpression size("^([1-9][0-9]{0,5})x([1-9][0-9]{0,5})$");
        const QRegularExpressionMatch match = size.match(parser.value(screen));
        if (!match.hasMatch()) {
            return "argument --screen: must be a size such as 1920x1080: '" + parser.value(screen) + "'";
        }
        input.screen_width = match.captured(1).toInt();
        input.screen_height = match.captured(2).toInt();
    }
    input.backend = parser.value(backend).toStdString();
    input.layout = parser.value(layout).toStdString();
    if (parser.isSet(backend) && input.backend != "x11" && input.backend != "uinput") {
        return "argument --backend: invalid choice: '" + parser.value(backend) + "' (choose from 'x11', 'uinput')";
    }
    return std::nullopt;
}

StartedInput start_input(bool plays) {
    StartedInput started;
    const auto recording_size = plays ? std::nullopt : recording_desktop_size();
    started.playback = init_event_front(recording_size ? nullptr : create_input_synthesizer());
    if (recording_size) {
        ScreenWidth = recording_size->first;
        ScreenHeight = recording_size->second;
    }
    started.playback.desktop = create_desktop_view();
    started.recording = recorder::init_recorder_front(create_input_listener(), operating_system_name());
    started.can_listen = started.recording->can_listen();
    return started;
}

} // namespace reprisa
