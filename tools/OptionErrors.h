#ifndef TESRAK_TOOLS_OPTIONERRORS_H
#define TESRAK_TOOLS_OPTIONERRORS_H

#include <string>

#include "tesrak/sim/TrackOptions.h"

namespace Tesrak::tools {

// The message of a TrackSimulator that rejected `options` with `what`,
// restated for the command line: the option named, its value in the unit
// the command line takes ("--field: -1 kV/cm is not positive and finite").
// The option is found by trying each field alone on the defaults; when no
// field alone is rejected, `what` is returned as it is.
std::string option_error(const TrackOptions& options, const std::string& what);

} // namespace Tesrak::tools

#endif
