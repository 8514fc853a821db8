#pragma once

#include <QString>

// What the window needs of the system's desktop for files. Each system has its
// own implementation (ui/posix, ui/windows), chosen by the build. GUI thread.
namespace reprisa {

// The program that opens files for the desktop, as a message names it.
const char* desktop_opener_name();

// Hands target to the desktop's default application without waiting for it:
// some openers only return once the editor closes. False when no opener runs.
bool open_with_desktop(const QString& target);

// Whether a file name holds a character that the system reads as a separator
// between folders.
bool has_folder_separator(const QString& name);

} // namespace reprisa
