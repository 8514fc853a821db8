#include "runner/CommandLineRunner.h"

#include "Plugin/LuaBinding.h"
#include "Plugin/Manager.h"
#include "Util/Log.h"

namespace reprisa {

CommandLineRunner::CommandLineRunner(QStringList script_path, int run_times, StopFlag& flag, QObject* parent)
    : QThread(parent), script_path(std::move(script_path)), run_times(run_times), flag(flag) {}

void CommandLineRunner::sleep(double msecs) {
    sleep_scaled(msecs, speed);
}

void CommandLineRunner::run() {
    prepare_runner_thread();
    // A plugin that never returns, or that never ends loading, still ends when
    // the flag is set.
    LuaHost::watch_stop_flag(&flag.value);
    PluginHost host = make_plugin_host();
    const PluginHostScope host_scope(host);
    if (load_plugins) {
        PluginManager::reload();
    }
    run_script_from_path(script_path);
    LuaHost::watch_stop_flag(nullptr);
    release_held_input();
    run_ended_.store(true, std::memory_order_release);
}

void CommandLineRunner::run_script_from_path(const QStringList& paths) {
    const bool done = catch_all("run_script_from_path", [&] {
        for (const QString& path : paths) {
            play_script(path);
        }
    });
    if (!done) {
        failed_ = true;
    }
}

void CommandLineRunner::on_script_start(const QString& path) {
    spdlog::info("Script path:{}", path.toStdString());
}

bool CommandLineRunner::on_pass_start(std::int64_t pass) {
    spdlog::info("==========={}==============", pass);
    return true;
}

bool CommandLineRunner::on_pass_end(bool /*reached_end*/) {
    if (flag.value.load()) {
        spdlog::info("Stop Running thread");
        return false;
    }
    return true;
}

void CommandLineRunner::on_script_end(const QString& path) {
    spdlog::info("{} run finish", path.toStdString());
}

} // namespace reprisa

// The meta-object code is compiled here, not in a unit of its own that would
// read the same headers again.
#include "moc_CommandLineRunner.cpp"
