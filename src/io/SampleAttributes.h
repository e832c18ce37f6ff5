#ifndef TESRAK_IO_SAMPLEATTRIBUTES_H
#define TESRAK_IO_SAMPLEATTRIBUTES_H

#include <hdf5.h>

#include "io/TrackFile.h"

namespace Tesrak::io {

// Version of the file layout, written as the attribute format_version.
constexpr int kFormatVersion = 1;

// Writes the run's description as attributes of `root`: the format, the
// library version, units, every option and source field under its name in
// TrackOptions and TrackSource, the seed, the first index, the totals and
// the command line.
void write_sample_attributes(hid_t root, const SampleInfo& info);
// Rewrites the totals.
void write_sample_totals(hid_t root, std::uint64_t tracks, std::uint64_t points);
SampleInfo read_sample_attributes(hid_t root);

} // namespace Tesrak::io

#endif
