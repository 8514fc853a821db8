#pragma once

#include <QString>

#include <initializer_list>

namespace reprisa {

// Remembers the path by which the program was started (argv[0]); call once at start.
void set_program_path(const QString& argv0);

// The program folder joined with the parts.
QString to_abs_path(std::initializer_list<QString> parts = {});

// The data root joined with "assets" and the parts.
QString get_assets_path(std::initializer_list<QString> parts = {});

} // namespace reprisa
