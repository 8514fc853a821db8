#pragma once

#include <QString>

#include <initializer_list>

namespace reprisa {

// Remembers the path of the program file; call once at start.
void set_program_path(const QString& program);

// The running program's file as the system knows it (/proc/self/exe, or the
// module's file on Windows), links resolved; `argv0` only where the system
// does not say. A program started by a bare name through PATH is thus never
// taken to lie in the current folder. Each system's is in its ProgramFolder.cpp.
QString running_program_file(const QString& argv0);

// The program folder joined with the parts: the folder of the program file,
// or for an installed copy (<prefix>/bin beside <prefix>/share/reprisa) the
// user's data folder $XDG_DATA_HOME/reprisa.
QString to_abs_path(std::initializer_list<QString> parts = {});

// Creates the program folder of an installed copy at its first start, with
// links to the plugins the installation bundles. Does nothing for a copy run
// from its build or an unpacked folder.
void prepare_program_folder();

// The plugins an installation bundles (<prefix>/share/reprisa/plugins); empty
// for a copy run from its build or an unpacked folder.
QString bundled_plugins_path();

// The data root joined with "assets" and the parts.
QString get_assets_path(std::initializer_list<QString> parts = {});

} // namespace reprisa
