#pragma once

#include <QString>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace reprisa {

// The log folder, opened once, and what the log cap does in it. Files are
// named relative to the folder as it was opened, so a folder moved away or
// replaced by a link later changes nothing. Each system has its own
// implementation (Util/posix, Util/windows). Owned by the file log, whose
// lock guards it.
class LogFolder {
public:
    struct Entry {
        std::string name;
        std::uint64_t bytes = 0;
        std::int64_t modified_ns = 0;
    };

    // Opens the folder at `path`, creating it; throws Error with the
    // system's reason when it cannot.
    explicit LogFolder(const QString& path);
    ~LogFolder();
    LogFolder(const LogFolder&) = delete;
    LogFolder& operator=(const LogFolder&) = delete;

    // Whether `path` is a symbolic link (or a junction) to the folder.
    bool linked() const { return linked_; }

    // Creates the new file `name` for appending, never an existing one, and
    // holds a lock on it for as long as it is open, so that the cap of
    // another process leaves it alone. Null with errno set when it cannot.
    std::FILE* create(const std::string& name);

    // When a file last came into the folder or left it, in ns; 0 when unknown.
    std::int64_t changed_ns() const;

    // Every regular file whose name ends in ".log".
    std::vector<Entry> logs() const;

    // Removes the file unless another process holds its lock (writes it);
    // whether it went.
    bool remove_unless_locked(const std::string& name);

    // Runs `change` on the text of the small file `name` (empty when there is
    // none) under a lock that other processes wait for, and keeps what it
    // gives. When the file cannot be used, `change` still runs, on an empty
    // text, and nothing is kept.
    void change_locked(const std::string& name, const std::function<std::string(const std::string&)>& change);

private:
    QString path_;
    bool linked_ = false;
    int descriptor_ = -1; // the folder's, where the system has them
};

} // namespace reprisa
