#ifndef TESRAK_IO_SEGMENTSWRITER_H
#define TESRAK_IO_SEGMENTSWRITER_H

// The segments, trajectories and vertices of a sample (tesrak/sim/Segments.h)
// as the HDF5 file a pixel-readout LArTPC simulation (larnd-sim) reads
// directly: three extensible one-dimensional compound datasets `segments`,
// `trajectories` and `vertices` at the root, of the numpy dtypes of the
// edep-sim conversion (DUNE/ND_Production,
// run-convert2h5/convert_edepsim_roottoh5.py, commit
// eb89be07cc809955d57f8653fa5011e59eabf30b) with their aligned offsets, as
// h5py writes them. A file of its own beside the track file: the track
// file's readers accept nothing in its root but the columns.

#include <cstdint>
#include <memory>
#include <string>

#include "io/IoError.h"
#include "io/TrackFile.h"
#include "tesrak/sim/TrackBatch.h"

namespace Tesrak::io {

// The segments file of a track file: "run.h5" -> "run.segments.h5", any
// other name gets ".segments.h5" appended.
std::string segments_path(const std::string& track_file);

struct SegmentsSettings {
   // 0: no compression; 1-9: shuffle, then deflate at that level, with a
   // Fletcher32 checksum of every chunk at every level (the track file's
   // filters).
   unsigned deflate_level = 1;
   unsigned threads = 1;                 // threads compressing chunks
   std::uint64_t segment_chunk = 1 << 14; // segments per chunk, about 2.5 MB
   std::uint64_t track_chunk = 1 << 12;   // trajectories or vertices per chunk
};

// Writes the tables batch by batch, under a temporary name renamed to `path`
// by commit(); destroying an uncommitted writer leaves nothing under `path`.
// One thread at a time (HDF5 is not thread-safe).
class SegmentsWriter {
public:
   // Throws OutputExists if `path` exists and !overwrite, IoError if it
   // cannot be created, std::invalid_argument for a level above 9 or a
   // chunk of 0.
   SegmentsWriter(const std::string& path, const SampleInfo& info, bool overwrite, SegmentsSettings settings = {});
   ~SegmentsWriter();
   SegmentsWriter(const SegmentsWriter&) = delete;
   SegmentsWriter& operator=(const SegmentsWriter&) = delete;

   // Appends the batch's segments, trajectories and vertices, numbering
   // segments and trajectories on from those written. Throws
   // std::invalid_argument as segment_tables does (nothing is written),
   // IoError for a write failure.
   void append(const TrackBatch& batch);
   // Closes and syncs the file, renames it into place.
   void commit();

   std::uint64_t segments_written() const;
   std::uint64_t trajectories_written() const;
   const std::string& temp_path() const;

private:
   struct Impl;
   std::unique_ptr<Impl> fImpl;
};

} // namespace Tesrak::io

#endif
