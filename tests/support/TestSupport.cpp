#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace reprisa::test {
namespace {

pid_t xvfb_pid = -1;
std::string display_name;

void stop_xvfb() {
    if (xvfb_pid > 0) {
        kill(xvfb_pid, SIGTERM);
        waitpid(xvfb_pid, nullptr, 0);
        xvfb_pid = -1;
    }
}

} // namespace

namespace {

// Starts Xvfb with `screen`; gives its pid and the display number it chose,
// empty when it did not start. -displayfd lets the server pick a free display
// and tell us its number once it accepts connections.
pid_t spawn_xvfb(const std::string& screen, std::string& number) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const std::string fd = std::to_string(pipe_fds[1]);
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
               "+extension", "RECORD", "+extension", "XTEST", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipe_fds[1]);
    char c;
    while (read(pipe_fds[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(pipe_fds[0]);
    return pid;
}

} // namespace

void start_xvfb(int width, int height) {
    if (xvfb_pid > 0) {
        return;
    }
    std::string number;
    xvfb_pid = spawn_xvfb(std::to_string(width) + "x" + std::to_string(height) + "x24", number);
    if (number.empty()) {
        stop_xvfb();
        throw std::runtime_error("Xvfb did not start");
    }
    display_name = ":" + number;
    setenv("DISPLAY", display_name.c_str(), 1);
    // The programs under test play on this server, also when the tests run
    // inside a Wayland session.
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("XDG_SESSION_TYPE");
    std::atexit(stop_xvfb);
}

DoomedXvfb::DoomedXvfb(const std::string& screen) {
    pid_ = spawn_xvfb(screen, number_);
}

void DoomedXvfb::kill_now() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

std::string xvfb_display() {
    return display_name;
}

std::vector<std::string> CapturingSink::lines() {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool CapturingSink::contains(const std::string& fragment) {
    return count(fragment) > 0;
}

std::size_t CapturingSink::count(const std::string& fragment) {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& line : lines_) {
        if (line.find(fragment) != std::string::npos) {
            ++n;
        }
    }
    return n;
}

std::vector<std::string> CapturingSink::lines_starting(const std::string& prefix) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> found;
    for (const auto& line : lines_) {
        if (line.rfind(prefix, 0) == 0) {
            found.push_back(line);
        }
    }
    return found;
}

void CapturingSink::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

void CapturingSink::sink_it_(const spdlog::details::log_msg& msg) {
    std::string level(spdlog::level::to_string_view(msg.level).data(), spdlog::level::to_string_view(msg.level).size());
    for (auto& ch : level) {
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    lines_.push_back(level + " " + std::string(msg.payload.data(), msg.payload.size()));
}

std::shared_ptr<CapturingSink> capture_log() {
    auto sink = std::make_shared<CapturingSink>();
    auto logger = std::make_shared<spdlog::logger>("test", sink);
    logger->set_level(spdlog::level::debug);
    spdlog::set_default_logger(logger);
    return sink;
}

void write_file(const QString& path, const std::string& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

std::string read_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll().toStdString();
}

int run_command(const std::string& command, std::string* output) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    std::string text;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        text.append(buffer, n);
    }
    const int status = pclose(pipe);
    if (output != nullptr) {
        *output = text;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace reprisa::test
