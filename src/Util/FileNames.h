#pragma once

#include <QByteArray>
#include <QString>

#include <filesystem>
#include <string>
#include <string_view>

namespace reprisa {

// File names given on the command line are bytes, not text: a name need not be
// valid UTF-8. Every byte that is not part of a valid UTF-8 sequence becomes
// the lone surrogate U+DC80 + byte, which no valid text holds, so the name
// survives as a QString and goes back to the very same bytes.
QString file_name_from_bytes(std::string_view bytes);

// The path the system opens for a name: its exact bytes (the escapes above
// turned back), never a Qt resource even when it begins with ':'.
std::filesystem::path file_system_path(const QString& name);

// The whole content of a file, opened by file_system_path(path). Throws Error
// "Cannot open <what> '<path>': <reason>" when it cannot be read.
QByteArray read_whole_file(const QString& path, const char* what);

} // namespace reprisa
