#include "Util/Log.h"

#include "Util/Paths.h"

#include <QDateTime>
#include <QDir>

#include <spdlog/details/os.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <backward.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <unordered_map>
#include <cxxabi.h>
#include <dlfcn.h>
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

// Standard output through a buffer of its own: whole lines go out together
// when it fills and when the log is flushed. Writes bypass stdio, whose
// buffer would add a copy.
class BufferedStdoutSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    BufferedStdoutSink() { buffer_.reserve(kCapacity); }
    ~BufferedStdoutSink() override { write_out(); }

    // The line's prefix, the pieces as `write` makes them, the line's end; no
    // other line comes between.
    bool log_in_pieces(std::string_view logger_name, spdlog::level::level_enum level, const PieceWriter& write) {
        std::lock_guard lock(mutex_);
        const spdlog::details::log_msg header(logger_name, level, spdlog::string_view_t());
        spdlog::memory_buf_t formatted;
        formatter_->format(header, formatted);
        const std::string_view line(formatted.data(), formatted.size());
        const std::string_view eol = spdlog::details::os::default_eol;
        if (line.size() < eol.size() || line.substr(line.size() - eol.size()) != eol) {
            return false; // a pattern with text after the message
        }
        buffer_.append(line.substr(0, line.size() - eol.size()));
        write(buffer_, [this] {
            if (buffer_.size() >= kCapacity) {
                write_out();
            }
        });
        buffer_.append(eol);
        if (buffer_.size() >= kCapacity) {
            write_out();
        }
        return true;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t formatted;
        formatter_->format(msg, formatted);
        if (buffer_.size() + formatted.size() > kCapacity) {
            write_out();
        }
        if (formatted.size() >= kCapacity) {
            write_all(formatted.data(), formatted.size());
        } else {
            buffer_.append(formatted.data(), formatted.size());
        }
    }
    void flush_() override { write_out(); }

private:
    static constexpr std::size_t kCapacity = 64 * 1024;

    void write_out() {
        write_all(buffer_.data(), buffer_.size());
        buffer_.clear();
    }

    // An output that is gone (a closed pipe) loses the log lines, as stdio would.
    static void write_all(const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t written = ::write(STDOUT_FILENO, data, size);
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                return;
            }
            data += written;
            size -= static_cast<std::size_t>(written);
        }
    }

    std::string buffer_;
};

// The innermost frames belong to the capturing machinery and the standard
// library's call wrappers; they say nothing about the failure. Without debug
// information only the function's name tells.
bool is_capture_frame(const backward::ResolvedTrace::SourceLoc& location) {
    const std::string& file = location.filename;
    const std::string& function = location.function;
    if (function.empty()) {
        return true;
    }
    if (file.empty()) {
        return function.rfind("backward::", 0) == 0 || function.find("StackCapture") != std::string::npos ||
               function.find("BackwardStack") != std::string::npos || function.rfind("reprisa::Error::", 0) == 0 ||
               function.rfind("std::", 0) == 0 || function.rfind("void std::", 0) == 0;
    }
    return file.find("/Util/Log.") != std::string::npos || file.find("/c++/") != std::string::npos ||
           file.find("backward") != std::string::npos;
}

// "function at file:line", or "function [address]" where the build has no
// line information.
std::string describe_location(const backward::ResolvedTrace::SourceLoc& location, const void* address) {
    std::string text = location.function.empty() ? "??" : location.function;
    if (!location.filename.empty()) {
        text += " at " + location.filename + ":" + std::to_string(location.line);
    } else {
        char hex[32];
        std::snprintf(hex, sizeof hex, " [%p]", address);
        text += hex;
    }
    return text;
}

// Frames of other files (the C library, Qt, the test framework) are named from
// their symbol tables only: the separate debug information of such a library
// can take a quarter of a second to read, more than everything else a trace
// costs, and the failure is in our code anyway.
bool in_program(void* address) {
    static void* const own_base = [] {
        Dl_info info{};
        dladdr(reinterpret_cast<void*>(&log_current_exception), &info);
        return info.dli_fbase;
    }();
    Dl_info info{};
    return dladdr(address, &info) != 0 && info.dli_fbase == own_base;
}

backward::ResolvedTrace resolve_by_symbol(const backward::Trace& trace) {
    backward::ResolvedTrace frame(trace);
    Dl_info info{};
    if (dladdr(trace.addr, &info) == 0) {
        return frame;
    }
    frame.object_filename = info.dli_fname != nullptr ? info.dli_fname : "";
    if (info.dli_sname != nullptr) {
        int status = 0;
        char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        frame.object_function = status == 0 && demangled != nullptr ? demangled : info.dli_sname;
        std::free(demangled);
    }
    return frame;
}

class BackwardStack : public StackCapture {
public:
    BackwardStack() { trace_.load_here(128); }

    // Most recent call last, inlined calls included, from the thread's start
    // to the point of capture.
    std::string resolve() const override {
        // One resolver for the process: it keeps the debug information it has
        // loaded, which makes every later trace cheap.
        static std::mutex mutex;
        static backward::TraceResolver resolver;
        std::lock_guard lock(mutex);
        backward::StackTrace copy = trace_;
        resolver.load_stacktrace(copy);

        std::vector<std::string> frames;
        bool in_capture = true;
        // Resolving one address walks the debug information of its whole
        // compilation unit; the same addresses come back in every failure
        // of one kind, so each is resolved once.
        static std::unordered_map<void*, backward::ResolvedTrace> resolved;
        for (std::size_t i = 0; i < copy.size(); ++i) {
            auto known = resolved.find(copy[i].addr);
            if (known == resolved.end()) {
                known = resolved
                            .emplace(copy[i].addr,
                                     in_program(copy[i].addr) ? resolver.resolve(copy[i]) : resolve_by_symbol(copy[i]))
                            .first;
            }
            const backward::ResolvedTrace& frame = known->second;
            // Inlined calls come innermost first, then the frame's own function.
            std::vector<backward::ResolvedTrace::SourceLoc> locations(frame.inliners.begin(), frame.inliners.end());
            locations.push_back(frame.source);
            if (locations.back().function.empty()) {
                locations.back().function = frame.object_function;
            }
            for (const auto& location : locations) {
                if (in_capture && is_capture_frame(location)) {
                    continue;
                }
                in_capture = false;
                if (!location.function.empty()) {
                    frames.push_back(describe_location(location, copy[i].addr));
                }
            }
        }
        std::ostringstream out;
        out << "Traceback (most recent call last):\n";
        for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
            out << "  " << *it << "\n";
        }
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

std::shared_ptr<const StackCapture> StackCapture::here() {
    return std::make_shared<BackwardStack>();
}

Error::Error(const std::string& message) : std::runtime_error(message), trace_(StackCapture::here()) {}

void log_current_exception(std::string_view operation) {
    log_exception(operation, std::current_exception());
}

void log_exception(std::string_view operation, std::exception_ptr failure) {
    // Resolving a trace is the costly part; skip it when nothing would show it.
    if (!spdlog::default_logger_raw()->should_log(spdlog::level::err)) {
        return;
    }
    std::string what;
    std::string trace;
    try {
        std::rethrow_exception(failure);
    } catch (const Error& error) {
        what = error.what();
        trace = error.trace().resolve();
    } catch (const std::exception& error) {
        what = error.what();
        trace = StackCapture::here()->resolve();
    } catch (...) {
        what = "unknown failure";
        trace = StackCapture::here()->resolve();
    }
    spdlog::error("{} failed: {}\n{}", operation, what, trace);
}

void setup_logging() {
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "1");

    std::vector<spdlog::sink_ptr> sinks;
    if (has_standard_output()) {
        auto console = std::make_shared<BufferedStdoutSink>();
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

void flush_log() {
    spdlog::default_logger_raw()->flush();
}

void move_console_log_to_stderr(spdlog::level::level_enum lowest, const std::string& pattern) {
    for (spdlog::sink_ptr& sink : spdlog::default_logger()->sinks()) {
        if (dynamic_cast<BufferedStdoutSink*>(sink.get()) != nullptr) {
            sink->flush();
            sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
            sink->set_level(lowest);
            sink->set_pattern(pattern);
        }
    }
}

void log_in_pieces(spdlog::level::level_enum level, const PieceWriter& write) {
    const std::shared_ptr<spdlog::logger> logger = spdlog::default_logger();
    if (!logger->should_log(level)) {
        return;
    }
    BufferedStdoutSink* in_pieces = nullptr;
    bool whole = false;
    for (const spdlog::sink_ptr& sink : logger->sinks()) {
        if (!sink->should_log(level)) {
            continue;
        }
        auto* buffered = dynamic_cast<BufferedStdoutSink*>(sink.get());
        if (buffered != nullptr && in_pieces == nullptr) {
            in_pieces = buffered;
        } else {
            whole = true;
        }
    }
    if (in_pieces != nullptr && !whole && in_pieces->log_in_pieces(logger->name(), level, write)) {
        return;
    }
    std::string text;
    write(text, [] {});
    logger->log(level, std::string_view(text));
}

} // namespace reprisa

#ifdef __SANITIZE_THREAD__
// Qt is not built with ThreadSanitizer: the hand-over of queued signal
// arguments through its event queue, and QWaitCondition releasing and
// retaking the mutex inside Qt, are invisible to it. Every program of the
// project links this, the player and the tests alike.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libQt6Core.so\n"
           "called_from_lib:libglib-2.0.so.0\n"
           "mutex:QWaitCondition\n"
           "mutex:reprisa::RunScriptMeta\n";
}
#endif

#ifdef __SANITIZE_ADDRESS__
// The window's platform plugin keeps a D-Bus connection buffer for the life of
// the process; libdbus frees it only at its own shutdown, which never runs.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}
#endif
