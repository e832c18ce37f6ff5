/*
 * Returns the version string compiled into the library, whichever header a caller includes.
 */
#include "tesrak/Version.h"

namespace Tesrak {
const char* version() { return TESRAK_VERSION_STRING; }
} // namespace Tesrak
