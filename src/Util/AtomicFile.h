#pragma once

#include <QString>

#include <functional>
#include <string>
#include <string_view>

namespace reprisa {

// Writes `content` as a new file at `path`, all or nothing: the bytes go to a
// temporary file in the same folder, are flushed to disk, and the temporary file
// then takes the name without replacing anything there. A crash, a kill or a
// full disk leaves either no file at `path` or the complete one, and an existing
// file at `path` is never touched. A temporary file left by a kill starts with
// "." and ends in ".tmp", so script lists do not show it.
// Throws reprisa::Error "Cannot write '<path>': <system's reason>".
void write_new_file(const QString& path, std::string_view content);

// Renames `from` to `to` in one step and only when `to` does not exist.
// Throws reprisa::Error "Cannot rename '<from>' to '<to>': <system's reason>"
// ("File exists" when the name is taken).
void rename_no_replace(const QString& from, const QString& to);

// What stands at `path` itself, a link not followed: "a regular file", "a
// directory", "a symbolic link", "a device", "a FIFO", "a socket" or "not a
// regular file"; empty when nothing does.
std::string entry_kind(const QString& path);

// Fault injection for tests: called with the temporary file's path once it is
// complete and flushed, before it is moved to its name. Empty by default.
void set_before_move_hook(std::function<void(const QString& temporary)> hook);

} // namespace reprisa
