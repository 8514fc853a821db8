#pragma once

// What the systems' implementations of write_new_file and rename_no_replace
// share: the test hook, the error texts and the temporary file's name.

#include <QString>

#include <functional>
#include <string>

namespace reprisa::atomic_file {

std::function<void(const QString&)>& before_move_hook();

// Throw "Cannot write '<path>': <reason>" and "Cannot rename '<from>' to '<to>': <reason>".
[[noreturn]] void fail_write(const QString& path, const std::string& reason);
[[noreturn]] void fail_rename(const QString& from, const QString& to, const std::string& reason);

// ".<name>.XXXXXX.tmp" in the target's folder.
QString temporary_pattern(const QString& path);

} // namespace reprisa::atomic_file
