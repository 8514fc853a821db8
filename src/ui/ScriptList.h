#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace reprisa {

// The shared script list: file names of the folder "scripts", in display order,
// and the index of each name plus "current_index" (the file manager dialog's
// script). One of each per process; the window and the dialog use them on the
// GUI thread only.
extern QStringList scripts;
extern QMap<QString, int> scripts_map;

// Fills `scripts` from the folder "scripts" of the program folder (created when
// missing): names ending in ".txt" or ".json5", in the reverse of the listing.
void get_script_list_from_dir();
// Sets scripts_map[name] to its index for every listed name.
void update_script_map();
// Lists the folder again; keeps "current_index" on the script it named where
// that script is still listed (else the first). True when the list changed.
bool refresh_script_list();
// Where scripts are listed and recordings written: "scripts" in the program
// folder, or in the user's data folder when the program folder cannot be
// written. Chosen by get_script_list_from_dir.
QString scripts_folder();
// Why get_script_list_from_dir found no folder to write in; empty when it did.
QString scripts_folder_problem();
// The list's order: by name, ignoring case, then by case so the order is total.
bool script_name_less(const QString& a, const QString& b);

} // namespace reprisa
