#include "Util/Log.h"

#include "Util/Paths.h"

#include <QDateTime>
#include <QDir>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <backward.hpp>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <fcntl.h>
#include <unistd.h>

namespace reprisa {
namespace {

constexpr std::size_t kRotateBytes = 20 * 1024 * 1024;

QString time_named_log_file() {
    QDir().mkpath(to_abs_path({"logs"}));
    const QString stamp = QDateTime::currentDateTime().toString("yyyy-MM-dd_HH-mm-ss-zzz");
    QString path = to_abs_path({"logs", stamp + ".log"});
    // Two files opened within one millisecond keep apart.
    for (int n = 1; QFileInfo::exists(path); ++n) {
        path = to_abs_path({"logs", stamp + "_" + QString::number(n) + ".log"});
    }
    return path;
}

// Appends to a file named by the time it was opened; at 20 MB it closes that
// file untouched and goes on in a new one. Earlier files are never removed.
class TimeNamedFileSink : public spdlog::sinks::base_sink<std::mutex> {
protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t formatted;
        formatter_->format(msg, formatted);
        if (file_ != nullptr && written_ > 0 && written_ + formatted.size() > kRotateBytes) {
            std::fclose(file_);
            file_ = nullptr;
        }
        if (file_ == nullptr) {
            open();
        }
        if (file_ != nullptr) {
            written_ += std::fwrite(formatted.data(), 1, formatted.size(), file_);
        }
    }
    void flush_() override {
        if (file_ != nullptr) {
            std::fflush(file_);
        }
    }

public:
    ~TimeNamedFileSink() override {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }

private:
    void open() {
        const QByteArray path = time_named_log_file().toLocal8Bit();
        file_ = std::fopen(path.constData(), "ab");
        written_ = 0;
    }

    std::FILE* file_ = nullptr;
    std::size_t written_ = 0;
};

class BackwardStack : public StackCapture {
public:
    explicit BackwardStack(std::size_t skip) {
        trace_.load_here(64);
        trace_.skip_n_firsts(skip + 2);
    }
    std::string resolve() const override {
        // One printer for the process: its resolver keeps the debug information
        // it has loaded, which makes every later trace cheap.
        static std::mutex mutex;
        static backward::Printer printer;
        std::ostringstream out;
        backward::StackTrace copy = trace_;
        std::lock_guard lock(mutex);
        printer.snippet = false;
        printer.object = false;
        printer.address = true;
        printer.color_mode = backward::ColorMode::never;
        printer.print(copy, out);
        return out.str();
    }

private:
    backward::StackTrace trace_;
};

// A program started without a console may have no descriptor 1 at all.
bool has_standard_output() {
    return fcntl(STDOUT_FILENO, F_GETFD) != -1;
}

} // namespace

std::shared_ptr<const StackCapture> StackCapture::here(std::size_t skip) {
    return std::make_shared<BackwardStack>(skip);
}

Error::Error(const std::string& message) : std::runtime_error(message), trace_(StackCapture::here(1)) {}

void log_current_exception(std::string_view operation) {
    std::string what;
    std::string trace;
    try {
        throw;
    } catch (const Error& error) {
        what = error.what();
        trace = error.trace().resolve();
    } catch (const std::exception& error) {
        what = error.what();
        trace = StackCapture::here(1)->resolve();
    } catch (...) {
        what = "unknown failure";
        trace = StackCapture::here(1)->resolve();
    }
    spdlog::error("{} failed: {}\n{}", operation, what, trace);
}

void setup_logging() {
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "1");

    std::vector<spdlog::sink_ptr> sinks;
    if (has_standard_output()) {
        auto console = std::make_shared<spdlog::sinks::stdout_sink_mt>();
        console->set_level(spdlog::level::debug);
        sinks.push_back(console);
    }
    auto file = std::make_shared<TimeNamedFileSink>();
    file->set_level(spdlog::level::info);
    sinks.push_back(file);

    auto logger = std::make_shared<spdlog::logger>("reprisa", sinks.begin(), sinks.end());
    logger->set_level(spdlog::level::debug);
    logger->set_pattern("%Y-%m-%d %H:%M:%S.%e [%l] [%t] %v");
    logger->flush_on(spdlog::level::info);
    spdlog::set_default_logger(logger);
}

} // namespace reprisa
