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

std::optional<BackendKind> selectable_backend(std::string_view name) {
    for (const BackendKind kind : selectable_backends()) {
        if (backend_name(kind) == name) {
            return kind;
        }
    }
    return std::nullopt;
}

std::string selectable_backend_names(std::string_view separator, std::string_view quote) {
    std::string names;
    for (const BackendKind kind : selectable_backends()) {
        if (!names.empty()) {
            names += separator;
        }
        names.append(quote).append(backend_name(kind)).append(quote);
    }
    return names;
}

std::string refused_backend_text(std::string_view name) {
    if (selectable_backends().empty()) {
        return "--backend is for Linux only";
    }
    return "argument --backend: invalid choice: '" + std::string(name) + "' (choose from " +
           selectable_backend_names(", ", "'") + ")";
}

InputCommandLine::InputCommandLine(Use use)
    : use_(use),
      backend_("backend",
               use == Use::plays ? "Play through x11 (XTest) or uinput (the kernel's virtual devices, for Wayland "
                                   "and the console); chosen from the session when left out"
                                 : "Record through x11 (XRecord) or uinput (the kernel's input devices, for Wayland "
                                   "and the console); chosen from the session when left out",
               "name"),
      screen_("screen",
              use == Use::plays ? "The desktop's size for the uinput backend, or of the --headless display, as WxH"
                                : "The desktop's size for the uinput backend, as WxH",
              "WxH"),
      layout_("layout",
              use == Use::plays ? "The keyboard layout the uinput backend types with, as XKB names it "
                                  "(default: XKB_DEFAULT_LAYOUT, else us)"
                                : "The keyboard layout the uinput backend names typed characters by, as XKB names "
                                  "it (default: XKB_DEFAULT_LAYOUT, else us)",
              "name") {}

void InputCommandLine::add_to(QCommandLineParser& parser) const {
    parser.addOptions({backend_, screen_, layout_});
}

bool InputCommandLine::any_set(const QCommandLineParser& parser) const {
    return parser.isSet(backend_) || parser.isSet(screen_) || parser.isSet(layout_);
}

std::optional<QString> InputCommandLine::read(const QCommandLineParser& parser, InputOptions& input) const {
    if (parser.isSet(screen_)) {
        static const QRegularExpression size("^([1-9][0-9]{0,5})x([1-9][0-9]{0,5})$");
        const QRegularExpressionMatch match = size.match(parser.value(screen_));
        if (!match.hasMatch()) {
            return "argument --screen: must be a size such as 1920x1080: '" + parser.value(screen_) + "'";
        }
        input.screen_width = match.captured(1).toInt();
        input.screen_height = match.captured(2).toInt();
    }
    input.layout = parser.value(layout_).toStdString();
    input.records = use_ == Use::records;
    if (parser.isSet(backend_)) {
        const std::string name = parser.value(backend_).toStdString();
        input.backend = selectable_backend(name);
        if (!input.backend) {
            return QString::fromStdString(refused_backend_text(name));
        }
    }
    return std::nullopt;
}

StartedInput start_input(const Backend& backend, bool plays) {
    StartedInput started;
    const auto recording_size = plays ? std::nullopt : backend.recording_desktop_size;
    started.playback = init_event_front(recording_size ? nullptr : backend.create_input_synthesizer());
    if (recording_size) {
        ScreenWidth = recording_size->first;
        ScreenHeight = recording_size->second;
    }
    started.playback.desktop = backend.create_desktop_view();
    started.recording = recorder::init_recorder_front(backend.create_input_listener(), operating_system_name());
    started.can_listen = started.recording->can_listen();
    return started;
}

} // namespace reprisa
