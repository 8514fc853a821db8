#pragma once

#include <QString>
#include <QTemporaryDir>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace reprisa::test {

// Starts a private Xvfb for the whole test program and points DISPLAY at it.
// Call from main() or a SetUpTestSuite; safe to call more than once.
void start_xvfb(int width = 1920, int height = 1080);
std::string xvfb_display(); // ":N" once started

// An X server of the test's own (with RECORD and XTEST), to be killed under a
// program that uses it.
class DoomedXvfb {
public:
    explicit DoomedXvfb(const std::string& screen = "800x600x24");
    ~DoomedXvfb() { kill_now(); }
    DoomedXvfb(const DoomedXvfb&) = delete;
    DoomedXvfb& operator=(const DoomedXvfb&) = delete;
    std::string display() const { return ":" + number_; }
    bool started() const { return !number_.empty(); }
    void kill_now();

private:
    int pid_ = -1;
    std::string number_;
};

// Keeps every log record as "LEVEL message" for assertions.
class CapturingSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<std::string> lines();
    bool contains(const std::string& fragment);
    std::size_t count(const std::string& fragment);
    std::vector<std::string> lines_starting(const std::string& prefix);
    void clear();

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override {}

private:
    std::vector<std::string> lines_;
};

// Installs a default logger that writes only to the returned sink.
std::shared_ptr<CapturingSink> capture_log();

// Writes text to a file, creating folders.
void write_file(const QString& path, const std::string& bytes);
std::string read_file(const QString& path);

// Runs a command, gives its exit status and its standard output.
int run_command(const std::string& command, std::string* output = nullptr);

// Script text: a key-down event object, with more fields after its own, and a
// script file holding objects.
inline std::string key_event(const std::string& name, int delay = 0, const std::string& extra = "") {
    return R"({"type": "event", "delay": )" + std::to_string(delay) +
           R"(, "event_type": "EK", "action_type": "key down", "action": [null, ")" + name + R"(", 0])" + extra + "}";
}
inline std::string scripts(const std::string& objects) {
    return R"({"scripts": [)" + objects + "]}";
}

// The player this build made, for tests that run it as a user does.
inline const std::string kPlayer = REPRISA_BINARY_DIR "/src/reprisa";

} // namespace reprisa::test
