// The window program: the main window, and the player when scripts are named.

#include "app/Reprisa.h"
#include "ui/AnchorCapture.h"
#include "ui/UIFunc.h"

#include <QApplication>

int main(int argc, char** argv) {
    using namespace reprisa;
    return run_program(argc, argv,
                       [](int& app_argc, char** app_argv, const InputOptions& input, const QString& capture) {
                           if (!capture.isEmpty()) {
                               return capture_with(app_argv[0], input, [&](DesktopView& desktop) {
                                   QApplication app(app_argc, app_argv);
                                   return capture_anchor_to_file(desktop, capture);
                               });
                           }
                           return run_window(app_argv[0], input, [&](WindowInput& started) {
                               QApplication app(app_argc, app_argv);
                               UIFunc window(&app, std::move(started.playback), std::move(started.recording));
                               for (const std::string& warning : started.warnings) {
                                   window.ui.textlog->append(QString::fromStdString(warning));
                               }
                               window.setFixedSize(window.width(), window.height());
                               window.show();
                               return app.exec();
                           });
                       });
}
