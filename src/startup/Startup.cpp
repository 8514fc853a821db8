#include "startup/Startup.h"

#include "Event/ScriptEvent.h"
#include "Recorder/Recorder.h"
#include "Util/FileNames.h"
#include "Util/Log.h"
#include "Util/Paths.h"
#include "Util/System.h"
#include "input/Platform.h"

namespace reprisa {

void start_logging(const char* argv0) {
    set_program_path(running_program_file(file_name_from_bytes(argv0)));
    prepare_program_folder();
    setup_logging();
}

StartedInput start_input(bool plays) {
    StartedInput started;
    const auto recording_size = plays ? std::nullopt : recording_desktop_size();
    started.playback = init_event_front(operating_system_name(), recording_size ? nullptr : create_input_synthesizer());
    if (recording_size) {
        ScreenWidth = recording_size->first;
        ScreenHeight = recording_size->second;
    }
    started.playback.desktop = create_desktop_view();
    recorder::use_input_listener(create_input_listener());
    recorder::init_recorder_front(operating_system_name());
    started.can_listen = recorder::can_listen();
    return started;
}

} // namespace reprisa
