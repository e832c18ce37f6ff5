#ifndef TESRAK_IO_IOERROR_H
#define TESRAK_IO_IOERROR_H

#include <stdexcept>

namespace Tesrak::io {

// A track file could not be written or read: the message names the path and
// the reason.
class IoError : public std::runtime_error {
public:
   using std::runtime_error::runtime_error;
};

// The output exists and overwriting it was not asked for.
class OutputExists : public IoError {
public:
   using IoError::IoError;
};

} // namespace Tesrak::io

#endif
