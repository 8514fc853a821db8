#include "Util/Log.h"

#include "Util/LogFolder.h"
#include "Util/Paths.h"
#include "Util/System.h"

#include <QDateTime>
#include <QDir>

#include <spdlog/details/os.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <backward.hpp>

#if BACKWARD_HAS_DW == 1
#include <cxxabi.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <unordered_map>

namespace reprisa {
namespace {

constexpr std::uint64_t kRotateBytes = 20 * 1024 * 1024;
constexpr std::uint64_t kDefaultFolderLimit = std::uint64_t(1) << 30;

// Where the log cap keeps the folder's total between starts: "<seconds since
// 1970 of the last look at every file> <bytes of log files> <the folder's
// change time in ns>". Not a *.log file, so neither counted nor removed.
constexpr const char* kIndexName = ".log-index";
// A start looks at every file again when the last look is older than this.
constexpr std::int64_t kRescanSeconds = 24 * 60 * 60;

struct FolderIndex {
    std::int64_t scanned = 0;
    std::uint64_t bytes = 0;
    std::int64_t folder_changed_ns = 0; // the folder's change time then
};

std::optional<FolderIndex> parse_index(const std::string& text) {
    long long scanned = 0;
    unsigned long long bytes = 0;
    long long changed = 0;
    char end = 0;
    if (std::sscanf(text.c_str(), "%lld %llu %lld%c", &scanned, &bytes, &changed, &end) != 4 || end != '\n') {
        return std::nullopt;
    }
    return FolderIndex{scanned, bytes, changed};
}

std::string index_text(const FolderIndex& index) {
    return std::to_string(index.scanned) + " " + std::to_string(index.bytes) + " " +
           std::to_string(index.folder_changed_ns) + "\n";
}

std::int64_t now_seconds() {
    return QDateTime::currentSecsSinceEpoch();
}

// The folder's limit from REPRISA_LOG_FOLDER_LIMIT, else the default; a value
// that is no size is said once on standard error.
std::uint64_t folder_limit_from_environment() {
    const QByteArray text = qgetenv("REPRISA_LOG_FOLDER_LIMIT");
    if (text.isEmpty()) {
        return kDefaultFolderLimit;
    }
    if (const auto bytes = parse_byte_size(text.toStdString())) {
        return *bytes;
    }
    std::fprintf(stderr,
                 "reprisa: REPRISA_LOG_FOLDER_LIMIT='%s' is no size (bytes, or a number with K, M, G or T); "
                 "the log folder keeps at most 1G\n",
                 text.constData());
    return kDefaultFolderLimit;
}

// Appends to a file named by the time it was opened; at 20 MB it closes that
// file untouched and goes on in a new one. The folder's log files together
// stay within a limit: the oldest go first, never the one being written nor
// one another process writes (each holds a lock on its file), and a limit
// below 20 MB is also where the file moves on. The folder is resolved once;
// one reached through a symbolic link is written but never cleaned. A start
// takes the folder's total from a small index, and looks at every file only
// when that is missing or a day old, when files came or went by other hands,
// or when the total passes the limit. A
// folder that cannot be written is said once on standard error, and the file
// log stays off. Owned by the logger; its lock guards every field.
class TimeNamedFileSink : public spdlog::sinks::base_sink<std::mutex> {
protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t formatted;
        formatter_->format(msg, formatted);
        if (file_ != nullptr && written_ > 0 && written_ + formatted.size() > std::min(kRotateBytes, limit_)) {
            close_file();
            others_ += written_;
        }
        if (file_ == nullptr && !failed_) {
            open();
        }
        if (file_ == nullptr) {
            return;
        }
        written_ += std::fwrite(formatted.data(), 1, formatted.size(), file_);
        if (others_ + written_ > limit_ && !over_limit_) {
            prune();
        }
    }
    void flush_() override {
        if (file_ != nullptr) {
            std::fflush(file_);
        }
    }

public:
    TimeNamedFileSink() : limit_(folder_limit_from_environment()) {}
    ~TimeNamedFileSink() override { close_file(); }

    void set_limit(std::uint64_t bytes) {
        std::lock_guard lock(mutex_);
        limit_ = bytes;
        over_limit_ = false;
        if (file_ != nullptr && others_ + written_ > limit_) {
            prune();
        }
    }

private:
    void open() {
        const QString path = to_abs_path({"logs"});
        if (folder_ == nullptr) {
            try {
                folder_ = std::make_unique<LogFolder>(path);
            } catch (const Error& error) {
                failed_ = true;
                std::fprintf(stderr, "reprisa: cannot write a log file in '%s': %s; the log goes on without a file\n",
                             path.toLocal8Bit().constData(), error.what());
                return;
            }
            if (folder_->linked()) {
                std::fprintf(stderr,
                             "reprisa: the log folder '%s' is a symbolic link; its old log files are not removed\n",
                             path.toLocal8Bit().constData());
            }
        }
        if (folder_->linked()) {
            create_file(path);
            return;
        }
        // The index is trusted while it is fresh and the folder has changed
        // only through players, each of which writes down the folder's change
        // time after its own; a file put there or removed by anyone else
        // makes a start look at every file. The file is made under the
        // index's lock (also when the index cannot be used).
        bool fresh = false;
        folder_->change_locked(kIndexName, [&](const std::string& text) {
            auto index = parse_index(text);
            const std::int64_t now = now_seconds();
            fresh = index && index->scanned <= now && now - index->scanned < kRescanSeconds &&
                    index->folder_changed_ns == folder_->changed_ns();
            if (!create_file(path) || !fresh) {
                return text;
            }
            others_ = index->bytes;
            index->folder_changed_ns = folder_->changed_ns();
            return index_text(*index);
        });
        if (file_ != nullptr && (!fresh || others_ + written_ > limit_)) {
            prune();
        }
    }

    // Creates the time-named file to write; whether it could.
    bool create_file(const QString& path) {
        const QString stamp = QDateTime::currentDateTime().toString("yyyy-MM-dd_HH-mm-ss-zzz");
        std::string name = stamp.toStdString() + ".log";
        // Two files opened within one millisecond keep apart.
        errno = 0;
        for (int n = 1; (file_ = folder_->create(name)) == nullptr && errno == EEXIST && n < 1000; ++n) {
            name = stamp.toStdString() + "_" + std::to_string(n) + ".log";
        }
        written_ = 0;
        counted_ = 0;
        if (file_ == nullptr) {
            failed_ = true;
            const std::string reason = std::strerror(errno);
            std::fprintf(stderr, "reprisa: cannot write a log file in '%s': %s; the log goes on without a file\n",
                         path.toLocal8Bit().constData(), reason.c_str());
            return false;
        }
        current_ = name;
        over_limit_ = false;
        return true;
    }

    // Closes the file being written, and adds what the index has not
    // counted of it yet.
    void close_file() {
        if (file_ == nullptr) {
            return;
        }
        std::fclose(file_);
        file_ = nullptr;
        if (folder_ != nullptr && !folder_->linked() && written_ > counted_) {
            const std::uint64_t added = written_ - counted_;
            folder_->change_locked(kIndexName, [&](const std::string& text) {
                auto index = parse_index(text);
                if (!index) {
                    return text; // the next start looks at every file
                }
                index->bytes += added;
                return index_text(*index);
            });
        }
        counted_ = written_;
    }

    // Looks at every log file and removes the oldest until the folder is
    // within the limit; skips files that other processes write. One look at
    // the folder per file at most while that cannot be done (files of others
    // that cannot be removed), so lines never wait on it.
    void prune() {
        if (folder_ == nullptr || folder_->linked()) {
            over_limit_ = true;
            return;
        }
        // Under the index's lock, so that the folder's change time written
        // down is that of this look and its removals.
        folder_->change_locked(kIndexName, [&](const std::string&) {
            std::vector<LogFolder::Entry> files = folder_->logs();
            std::sort(files.begin(), files.end(), [](const LogFolder::Entry& a, const LogFolder::Entry& b) {
                return a.modified_ns < b.modified_ns;
            });
            std::uint64_t total = written_;
            for (const LogFolder::Entry& file : files) {
                if (file.name != current_) {
                    total += file.bytes;
                }
            }
            for (const LogFolder::Entry& file : files) {
                if (total <= limit_) {
                    break;
                }
                if (file.name != current_ && folder_->remove_unless_locked(file.name)) {
                    total -= file.bytes;
                }
            }
            others_ = total - written_;
            over_limit_ = total > limit_;
            counted_ = written_;
            return index_text({now_seconds(), total, folder_->changed_ns()});
        });
    }

    std::unique_ptr<LogFolder> folder_; // logs/, opened once
    std::FILE* file_ = nullptr;
    std::string current_;       // the file being written, in logs/
    std::uint64_t written_ = 0; // to it
    std::uint64_t counted_ = 0; // of those, in the index's total
    std::uint64_t others_ = 0;  // the other log files, at the last look
    std::uint64_t limit_;
    bool over_limit_ = false; // the last look could not get within the limit
    bool failed_ = false;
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
        try {
            write(buffer_, [this] {
                if (buffer_.size() >= kCapacity) {
                    write_out();
                }
            });
        } catch (...) {
            // A writer that gives up (a stop) still ends its line.
            buffer_.append(eol);
            throw;
        }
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

    static void write_all(const char* data, std::size_t size) { write_standard_output(data, size); }

    std::string buffer_;
};

// The innermost frames belong to the capturing machinery, the log's catch-all
// and the standard library's call wrappers; they say nothing about the failure.
// A frame is judged by the function it was compiled into; a call inlined into
// it (where the resolver lists them) by its file too, since its code may come
// from a header of the log.
bool is_capture_function(const std::string& function) {
    return function.empty() || function.rfind("backward::", 0) == 0 ||
           function.find("StackCapture") != std::string::npos || function.find("BackwardStack") != std::string::npos ||
           function.rfind("reprisa::Error::", 0) == 0 ||
           function.find("reprisa::log_exception(") != std::string::npos ||
           function.find("reprisa::log_current_exception(") != std::string::npos ||
           function.find("reprisa::catch_all<") != std::string::npos || function.rfind("std::", 0) == 0 ||
           function.rfind("void std::", 0) == 0;
}

bool is_capture_frame(const backward::ResolvedTrace::SourceLoc& location, bool inlined) {
    if (is_capture_function(location.function)) {
        return true;
    }
    const std::string& file = location.filename;
    return inlined && (file.find("/Util/Log.") != std::string::npos || file.find("/c++/") != std::string::npos ||
                       file.find("backward") != std::string::npos);
}

// "function at file:line", or "function [address]" where the build has no
// line information.
std::string describe_location(const backward::ResolvedTrace::SourceLoc& location, const void* address) {
    std::string text = location.function.empty() ? "??" : location.function;
    if (!location.filename.empty()) {
        // Our files by their place in the source tree: the build machine's
        // checkout means nothing where the trace is read.
        std::string_view file = location.filename;
        if (file.starts_with(REPRISA_SOURCE_DIR)) {
            file.remove_prefix(std::string_view(REPRISA_SOURCE_DIR).size());
        }
        text += " at " + std::string(file) + ":" + std::to_string(location.line);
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
    return address_in_program(address);
}

backward::ResolvedTrace resolve_by_symbol(const backward::Trace& trace) {
    backward::ResolvedTrace frame(trace);
    const SymbolName symbol = symbol_name(trace.addr);
    frame.object_filename = symbol.file;
    if (!symbol.function.empty()) {
        frame.object_function = symbol.function;
    }
    return frame;
}

#if BACKWARD_HAS_DW == 1
// Our own frames from the symbol table and the line table alone. Looking for
// the inlined calls at an address walks every entry of its compilation unit's
// debug information, which made the first trace of a process cost more than
// everything else it did; the line table still gives the file and line of the
// code that failed, under the name of the function it was compiled into.
class LineTableResolver {
public:
    LineTableResolver() {
        callbacks_.find_elf = dwfl_linux_proc_find_elf;
        callbacks_.find_debuginfo = dwfl_standard_find_debuginfo;
        dwfl_ = dwfl_begin(&callbacks_);
        if (dwfl_ != nullptr) {
            dwfl_report_begin(dwfl_);
            const int reported = dwfl_linux_proc_report(dwfl_, static_cast<int>(spdlog::details::os::pid()));
            dwfl_report_end(dwfl_, nullptr, nullptr);
            if (reported != 0) {
                dwfl_end(dwfl_);
                dwfl_ = nullptr;
            }
        }
    }
    ~LineTableResolver() {
        if (dwfl_ != nullptr) {
            dwfl_end(dwfl_);
        }
    }
    LineTableResolver(const LineTableResolver&) = delete;
    LineTableResolver& operator=(const LineTableResolver&) = delete;

    template <class Stack> void load_stacktrace(Stack&) {}

    backward::ResolvedTrace resolve(const backward::ResolvedTrace& trace) {
        backward::ResolvedTrace frame(trace);
        const auto address = reinterpret_cast<Dwarf_Addr>(trace.addr);
        Dwfl_Module* module = dwfl_ != nullptr ? dwfl_addrmodule(dwfl_, address) : nullptr;
        if (module == nullptr) {
            return frame;
        }
        if (const char* file =
                dwfl_module_info(module, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) {
            frame.object_filename = file;
        }
        if (const char* symbol = dwfl_module_addrname(module, address)) {
            frame.object_function = demangled(symbol);
        }
        if (Dwarf_Line* line = source_line(module, address)) {
            int number = 0;
            if (const char* file = dwarf_linesrc(line, nullptr, nullptr);
                file != nullptr && dwarf_lineno(line, &number) == 0) {
                frame.source.filename = file;
                frame.source.line = static_cast<unsigned>(number);
            }
        }
        frame.source.function = frame.object_function;
        return frame;
    }

private:
    static std::string demangled(const char* symbol) {
        int status = 0;
        char* name = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
        std::string result = status == 0 && name != nullptr ? name : symbol;
        std::free(name);
        return result;
    }

    // Compilers that write no address ranges table (clang) leave the
    // compilation unit to be found by the ranges of each unit's own entry.
    static Dwarf_Line* source_line(Dwfl_Module* module, Dwarf_Addr address) {
        Dwarf_Addr bias = 0;
        if (Dwarf_Die* unit = dwfl_module_addrdie(module, address, &bias)) {
            return dwarf_getsrc_die(unit, address - bias);
        }
        for (Dwarf_Die* unit = dwfl_module_nextcu(module, nullptr, &bias); unit != nullptr;
             unit = dwfl_module_nextcu(module, unit, &bias)) {
            if (dwarf_haspc(unit, address - bias) == 1) {
                return dwarf_getsrc_die(unit, address - bias);
            }
        }
        return nullptr;
    }

    Dwfl_Callbacks callbacks_{};
    Dwfl* dwfl_ = nullptr;
};
using OwnFrameResolver = LineTableResolver;
#else
using OwnFrameResolver = backward::TraceResolver;
#endif

class BackwardStack : public StackCapture {
public:
    BackwardStack() { trace_.load_here(128); }

    // Most recent call last, from the thread's start to the point of capture.
    std::string resolve() const override {
        // One resolver for the process: it keeps the debug information it has
        // loaded, which makes every later trace cheap.
        static std::mutex mutex;
        static OwnFrameResolver resolver;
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
            for (std::size_t l = 0; l < locations.size(); ++l) {
                const auto& location = locations[l];
                if (in_capture && is_capture_frame(location, l + 1 < locations.size())) {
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

} // namespace

std::shared_ptr<const StackCapture> StackCapture::here() {
    return std::make_shared<BackwardStack>();
}

Error::Error(const std::string& message) : std::runtime_error(message), trace_(StackCapture::here()) {}

std::string failure_message(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown failure";
    }
}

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
        // Our own errors say what went wrong in words for the user (a script,
        // a device, a file): one line, and the trace only in the log file,
        // just before it.
        if (spdlog::default_logger_raw()->should_log(spdlog::level::debug)) {
            spdlog::debug("{} fails here:\n{}", operation, error.trace().resolve());
        }
        spdlog::error("{} failed: {}", operation, error.what());
        return;
    } catch (const std::exception& error) {
        what = error.what();
        trace = StackCapture::here()->resolve();
    } catch (...) {
        what = "unknown failure";
        trace = StackCapture::here()->resolve();
    }
    // Anything else is a fault of the program: its trace goes wherever the
    // error goes.
    spdlog::error("{} failed: {}\n{}", operation, what, trace);
}

std::optional<std::uint64_t> parse_byte_size(std::string_view text) {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        ++digits;
    }
    if (digits == 0 || digits > 15) {
        return std::nullopt;
    }
    std::uint64_t value = std::stoull(std::string(text.substr(0, digits)));
    std::string unit(text.substr(digits));
    for (char& c : unit) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (unit.ends_with("ib")) {
        unit.resize(unit.size() - 2);
    } else if (unit.ends_with("b")) {
        unit.resize(unit.size() - 1);
    }
    static const std::string units = "kmgt";
    if (unit.size() > 1 || (unit.size() == 1 && units.find(unit[0]) == std::string::npos)) {
        return std::nullopt;
    }
    const std::size_t power = unit.empty() ? 0 : units.find(unit[0]) + 1;
    if (value > (UINT64_MAX >> (10 * power))) {
        return std::nullopt;
    }
    value <<= 10 * power;
    if (value == 0) {
        return std::nullopt;
    }
    return value;
}

void limit_log_folder(std::uint64_t bytes) {
    for (const spdlog::sink_ptr& sink : spdlog::default_logger()->sinks()) {
        if (auto* file = dynamic_cast<TimeNamedFileSink*>(sink.get())) {
            file->set_limit(bytes);
        }
    }
}

void setup_logging() {
    std::vector<spdlog::sink_ptr> sinks;
    if (has_standard_output()) {
        auto console = std::make_shared<BufferedStdoutSink>();
        console->set_level(spdlog::level::info);
        sinks.push_back(console);
    }
    auto file = std::make_shared<TimeNamedFileSink>();
    file->set_level(spdlog::level::debug);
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

void set_console_log_level(spdlog::level::level_enum lowest) {
    for (const spdlog::sink_ptr& sink : spdlog::default_logger()->sinks()) {
        if (dynamic_cast<BufferedStdoutSink*>(sink.get()) != nullptr) {
            sink->set_level(lowest);
        }
    }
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

// GCC says which sanitizer a unit is built with by a macro, Clang by a feature.
#if defined(__SANITIZE_THREAD__)
#define REPRISA_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define REPRISA_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define REPRISA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define REPRISA_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef REPRISA_THREAD_SANITIZER
// Qt is not built with ThreadSanitizer: the hand-over of queued signal
// arguments through its event queue, and QWaitCondition releasing and
// retaking the mutex inside Qt, are invisible to it. Every program of the
// project links this, the player and the tests alike.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libQt6Core.so\n"
           "called_from_lib:libglib-2.0.so.0\n"
           "mutex:QWaitCondition\n"
           "mutex:reprisa::RunnerWait\n";
}
#endif

#ifdef REPRISA_ADDRESS_SANITIZER
// The window's platform plugin keeps a D-Bus connection buffer for the life of
// the process; libdbus frees it only at its own shutdown, which never runs.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}
#endif
