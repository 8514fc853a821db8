#pragma once

#include <QString>

// How an installed copy fills the user's program folder from the installation.
// The system's half of this, and of running_program_file (Util/Paths.h), lies
// in Util/<system>/ProgramFolder.cpp.
namespace reprisa {

// Makes a folder of the installation (a bundled plugin) appear at
// `destination`: a symbolic link where the system follows links everywhere,
// so that an upgrade of the package reaches it; a copy on Windows, whose
// shortcuts neither plugin discovery nor other programs follow. False when it
// could not be made.
bool add_bundled_folder(const QString& bundled, const QString& destination);

// Copies a folder and everything below it to `to`, which must not exist yet.
// False when any part could not be copied; what was copied stays.
bool copy_folder(const QString& from, const QString& to);

} // namespace reprisa
