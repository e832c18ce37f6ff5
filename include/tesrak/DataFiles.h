#ifndef TESRAK_DATAFILES_H
#define TESRAK_DATAFILES_H

#include <string>

#include "tesrak/Eloss.h"
#include "tesrak/Export.h"

namespace Tesrak {

// Folder of the stopping-power tables (proton_argon.dat, electron_argon.dat),
// wherever the library is installed or run from:
//   1. the environment variable TESRAK_DATA_DIR, when it is set and not empty;
//   2. share/tesrak/input_data_files beside the lib folder that holds the
//      loaded libtesrak (the layout of `cmake --install` and of the wheel);
//   3. the copy in the build tree, for a library that runs from there.
// Throws TableFileError, naming the folders tried, when none exists.
TESRAK_EXPORT std::string data_dir();

// Path of the table `name` (e.g. "proton_argon.dat") in data_dir(). Throws
// TableFileError, naming the path, when there is no such file.
TESRAK_EXPORT std::string data_file(const std::string& name);

} // namespace Tesrak

#endif
