#ifndef TESRAK_IO_SAMPLEATTRIBUTES_H
#define TESRAK_IO_SAMPLEATTRIBUTES_H

#include <hdf5.h>

#include "io/TrackFile.h"

namespace Tesrak::io {

// Writes the run's description as attributes of `root`: the format and its
// version (info.format_version), the library version, units, every option
// and source field under its name in
// TrackOptions and TrackSource, the seed, the first index, the totals and
// the command line.
void write_sample_attributes(hid_t root, const SampleInfo& info);
// Rewrites the totals.
void write_sample_totals(hid_t root, int version, std::uint64_t tracks, std::uint64_t primaries, std::uint64_t points);
// Throws IoError for a file that is not a track sample, of a format version
// outside kFirstFormatVersion .. kFormatVersion, or missing an attribute.
SampleInfo read_sample_attributes(hid_t root);

} // namespace Tesrak::io

#endif
