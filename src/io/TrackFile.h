#ifndef TESRAK_IO_TRACKFILE_H
#define TESRAK_IO_TRACKFILE_H

// Track samples in HDF5 files: one flat dataset per column of a TrackBatch
// (same names), extensible, chunked, shuffled and deflate-compressed, and
// the run's description as attributes of the root group. The layout is
// documented in the README ("Making a sample").

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "io/IoError.h"
#include "tesrak/sim/TrackBatch.h"
#include "tesrak/sim/TrackOptions.h"
#include "tesrak/sim/TrackSource.h"

namespace Tesrak::io {

// Versions of the file layout (the root attribute format_version): 1 has
// no per-point dx and t, 2 has them, 3 adds the trees' track_id and
// parent_id and the radiated energy. A column belongs to the versions from
// the one its row of tesrak/sim/TrackColumns.h gives on; an option attribute
// to those from its row's stored_since (3: drift_direction, delta_rays,
// delta_ray_cut).
constexpr int kFormatVersion = 3;      // the one written unless asked otherwise
constexpr int kFirstFormatVersion = 1; // the oldest read and written

// What made a sample: tracks first .. first + tracks - 1 of the run with
// these options, source and seed.
struct SampleInfo {
   // The layout written (a merge of old shards keeps theirs) or read.
   int format_version = kFormatVersion;
   TrackOptions options;
   // The list of a List source is not stored (each track's T0 is); its
   // length and digest are, so that shards of one list can be recognised.
   TrackSource source;
   std::string energies_file;          // List source: where the energies came from
   std::uint64_t energies_count = 0;   // List source: number of energies
   std::uint64_t energies_digest = 0;  // List source: energies_digest() of them
   std::uint64_t seed = 0;
   std::uint64_t first = 0;            // index of the sample's first track
   std::string command_line;
   // The version of the library that made the tracks: read back, and
   // written as given (a merge keeps its shards'), "" for this one.
   std::string library_version;
   // Set by the writer and read back; not given by callers.
   std::uint64_t tracks = 0, points = 0;
   // The run's tracks the sample holds, its primaries (track_id 0), each with
   // its delta rays among the `tracks` rows (attribute primaries from format
   // version 3; before it, every track is a primary).
   std::uint64_t primaries = 0;
};

// FNV-1a over the bit patterns of the values: equal lists, equal digests.
std::uint64_t energies_digest(const std::vector<double>& energies);

// The attributes that say which run a sample belongs to, as (name, text)
// in a fixed order: the format version, every option and source field, the
// seed and the library version. Samples that may be merged have equal lists.
std::vector<std::pair<std::string, std::string>> run_identity(const SampleInfo& info);

struct WriterSettings {
   // 0: no compression; 1: shuffle, then deflate of the high-order bytes of
   // the per-point values (fast, see encode_chunk); 2..9: shuffle, then
   // deflate of every byte at that zlib level.
   unsigned deflate_level = 1;
   std::uint64_t point_chunk = 1 << 15; // values per chunk of a per-point column
   std::uint64_t track_chunk = 1 << 13; // values per chunk of a per-track column
   unsigned threads = 1;                // threads compressing chunks
};

// Writes a sample block by block, under a temporary name renamed to `path`
// by commit(); destroying an uncommitted writer leaves nothing under `path`.
// Not thread-safe (HDF5 is not): one thread calls it at a time.
class TrackFileWriter {
public:
   // Writes the layout of info.format_version. Throws OutputExists if
   // `path` exists and !overwrite, IoError if it cannot be created,
   // std::invalid_argument for a format version it cannot write.
   TrackFileWriter(const std::string& path, const SampleInfo& info, bool overwrite, WriterSettings settings = {});
   ~TrackFileWriter();
   TrackFileWriter(const TrackFileWriter&) = delete;
   TrackFileWriter& operator=(const TrackFileWriter&) = delete;

   // Appends the batch's tracks, which must be the next ones of the sample:
   // its primaries (track_id 0) of index first + primaries so far, + 1, ...,
   // each followed by its delta rays, of its index.
   // Only the columns of the file's format version are written (and
   // checked). Throws std::invalid_argument for an inconsistent batch
   // (nothing is written), IoError for a write failure.
   void append(const TrackBatch& batch);
   // Records the totals, closes and syncs the file, renames it into place.
   void commit();

   std::uint64_t tracks_written() const;
   std::uint64_t primaries_written() const;
   std::uint64_t points_written() const;
   const std::string& temp_path() const;

private:
   struct Impl;
   std::unique_ptr<Impl> fImpl;
};

// Reads a sample back, whole or by ranges of tracks.
class TrackFileReader {
public:
   // Throws IoError, naming the file and the object, if the file is
   // missing, not a regular file, unreadable or not laid out as the writer
   // lays out a track sample: every dataset a hard link of the root, of
   // the column's exact type, rank 1 and declared length, stored in the file
   // itself (no external, virtual or compact storage, no other filters than
   // shuffle, deflate and Fletcher32) and wholly (every chunk present,
   // sizes a compressor could have made of the values), and nothing else
   // in the root; the attributes of their exact types. Reads no values
   // (see verify()); the sizes it accepts are bounded by the file's.
   explicit TrackFileReader(const std::string& path);
   ~TrackFileReader();
   TrackFileReader(const TrackFileReader&) = delete;
   TrackFileReader& operator=(const TrackFileReader&) = delete;

   const SampleInfo& info() const;
   // Reads every value, a slice at a time (bounded memory), and checks the
   // structure: offsets from 0 to the points, never decreasing; indices
   // first, first + 1, ...; every species that of the options. Throws
   // IoError naming the dataset (a damaged chunk fails its checksum here).
   void verify() const;
   // Tracks [begin, begin + n) of the file (positions, not indices), with
   // offsets starting from 0. The columns of a later format version than
   // the file's are left empty.
   TrackBatch read(std::uint64_t begin, std::uint64_t n) const;
   TrackBatch read_all() const { return read(0, info().tracks); }
   // The same into `out`, its columns' storage reused: the offsets and the
   // columns of the file's format version that wanted(column) takes; every
   // other column emptied. On an error out is left empty.
   void read_into(std::uint64_t begin, std::uint64_t n, const std::function<bool(const ColumnInfo&)>& wanted,
                  TrackBatch& out) const;

private:
   struct Impl;
   std::unique_ptr<Impl> fImpl;
};

} // namespace Tesrak::io

#endif
