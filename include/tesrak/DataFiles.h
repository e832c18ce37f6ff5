#ifndef TESRAK_DATAFILES_H
#define TESRAK_DATAFILES_H

/// @file
/// Where the stopping-power tables are: the folder installed with the
/// library, wherever the library is loaded from.

#include <string>

#include "tesrak/Eloss.h"
#include "tesrak/Export.h"

namespace Tesrak {

/// Folder of the stopping-power tables (proton_argon.dat, electron_argon.dat).
///
/// Looked for in this order:
///  1. the environment variable `TESRAK_DATA_DIR`, when it is set and not empty;
///  2. `share/tesrak/input_data_files` beside the `lib` folder that holds the
///     loaded libtesrak (the layout of `cmake --install`, moved or not, and of
///     the Python wheel);
///  3. the copy in the build tree, for a library that runs from there.
///
/// @return the folder's path
/// @throws TableFileError naming the folders tried when none exists, or naming
///         `TESRAK_DATA_DIR` when that is set but not a folder
TESRAK_EXPORT std::string data_dir();

/// Path of the table file `name` (e.g. "proton_argon.dat") in data_dir().
///
/// @param name file name within the table folder
/// @return the file's path
/// @throws TableFileError naming the path when there is no such file (or as
///         data_dir() does)
TESRAK_EXPORT std::string data_file(const std::string& name);

} // namespace Tesrak

#endif
