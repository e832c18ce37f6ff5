#ifndef TESRAK_PUBLIC_IO_TRACKFILE_H
#define TESRAK_PUBLIC_IO_TRACKFILE_H

// (The guard is not TESRAK_IO_TRACKFILE_H: that one is the writer's and
// reader's own header, src/io/TrackFile.h, which a program may include too.)

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tesrak/sim/TrackBatch.h"
#include "tesrak/sim/TrackOptions.h"
#include "tesrak/sim/TrackSource.h"

/// @file
/// Reading the track files of tesrak-generate and tesrak-merge back, whole
/// or a batch of tracks at a time: the library `tesrak_file`
/// (`Tesrak::tesrak_file` in CMake), which brings HDF5 with it; `libtesrak`
/// itself does not need HDF5.

/// @cond
#if defined(TESRAK_BUILDING_FILE_LIBRARY)
#define TESRAK_FILE_EXPORT __attribute__((visibility("default")))
#else
#define TESRAK_FILE_EXPORT
#endif
/// @endcond

namespace Tesrak {

/// A track file that cannot be read: missing, not a regular file, not HDF5,
/// not a track sample, of a format version this library does not read, or
/// damaged (a chunk failing its checksum, offsets that contradict
/// themselves). The message names the path and what was wrong.
class TESRAK_FILE_EXPORT TrackFileError : public std::runtime_error {
public:
   using std::runtime_error::runtime_error;
};

/// A track sample written by tesrak-generate or tesrak-merge (HDF5, format
/// versions 1 to 3; the layout is the README's "Making a sample"), read
/// back a range of tracks at a time. From version 3 a sample is a list of
/// trees: each primary (track_id 0) followed by its delta-ray tracks, all
/// of its index; size() counts the tracks (the rows, delta rays included),
/// primaries() the primaries. Only the tracks asked for are read
/// (hyperslabs of the datasets: their points' range of each per-point
/// column), so a file far larger than memory is read batch by batch:
///
///     Tesrak::TrackFile f("muons.h5");
///     for (const Tesrak::TrackBatch& b : f.batches(1000)) { ... }
///
/// The columns are the rows of tesrak/sim/TrackColumns.h that the file's
/// format version holds; a column of a later version (dx and t in a file
/// of version 1) is left empty by a read of every column, and asking for it
/// by name is an error. Not thread-safe (HDF5 is not): one thread at a time
/// reads any of the files.
class TESRAK_FILE_EXPORT TrackFile {
public:
   class Batches;

   /// Opens the file and reads its description; no values are read yet.
   /// @throws TrackFileError naming the path: missing, unreadable, not a
   ///         track sample, of a newer format version than this library
   ///         reads, or not laid out as the writer lays a sample out
   explicit TrackFile(const std::string& path);
   ~TrackFile();
   /// Moves the open file; the moved-from object may only be destroyed or
   /// assigned to.
   TrackFile(TrackFile&&) noexcept;
   /// Moves the open file, closing this one's.
   TrackFile& operator=(TrackFile&&) noexcept;
   TrackFile(const TrackFile&) = delete;
   TrackFile& operator=(const TrackFile&) = delete;

   /// The path given.
   const std::string& path() const;
   /// The file's format version (1: no dx and t; 2: no track_id and
   /// parent_id; 3: the table's columns, the tracks as trees).
   int version() const;
   /// The options the tracks were simulated with (fields a file of an older
   /// version does not store take the value those versions ran with).
   const TrackOptions& options() const;
   /// Where the tracks started. A List source's energies are not stored
   /// (each track's T0 is): its `energies` is empty.
   const TrackSource& source() const;
   /// The run's seed: track i drew its numbers from PhiloxRandom(seed, i).
   std::uint64_t seed() const;
   /// Index in its run of the file's first track (0 but for a shard).
   std::uint64_t first_index() const;
   /// Number of tracks, delta rays included: the rows that read() and
   /// batches() count.
   std::uint64_t size() const;
   /// Number of primaries (tracks of track_id 0), the run's tracks the file
   /// holds: their indices are first_index() to first_index() + primaries()
   /// - 1. size() for a file of version 1 or 2 (every track a primary).
   std::uint64_t primaries() const;
   /// Number of points of all tracks together.
   std::uint64_t points() const;
   /// The version of the library that simulated the tracks.
   const std::string& library_version() const;
   /// The command line of the program that wrote the file.
   const std::string& command_line() const;
   /// The names of the columns the file holds, in the table's order (per
   /// point, then per track; the offsets, always read, are not a column).
   std::vector<std::string> columns() const;
   /// Whether the file holds the column `name`.
   bool has_column(const std::string& name) const;

   /// Tracks [begin, begin + n) of the file (positions in the file, 0 to
   /// size(); their indices in the run are first_index() + begin ...), with
   /// offsets from 0 and options() as the batch's options.
   /// @param begin   position in the file of the first track, 0 to size()
   /// @param n       number of tracks
   /// @param columns the columns to read (names of tesrak/sim/TrackColumns.h);
   ///        empty: every column of the file. The others are left empty.
   /// @throws std::out_of_range for tracks beyond size()
   /// @throws std::invalid_argument for a name that is not a column, or a
   ///         column of a later format version than the file's
   /// @throws TrackFileError for a file damaged where it is read
   TrackBatch read(std::uint64_t begin, std::uint64_t n, const std::vector<std::string>& columns = {}) const;
   /// The same into `out`, whose storage is reused (a loop over a file
   /// allocates once its batches stop growing); out is emptied first, and
   /// left empty on an error.
   void read(std::uint64_t begin, std::uint64_t n, const std::vector<std::string>& columns, TrackBatch& out) const;
   /// Every track: read(0, size(), columns).
   TrackBatch read_all(const std::vector<std::string>& columns = {}) const;

   /// The file in order, `size` tracks at a time (the last batch may be
   /// shorter), read as the loop reaches them: memory holds one batch, not
   /// the file. The file must outlive the range and its iterators.
   /// @param size    tracks per batch, at least 1
   /// @param columns as for read()
   /// @throws std::invalid_argument for size 0 or a bad column name
   Batches batches(std::uint64_t size, const std::vector<std::string>& columns = {}) const;

private:
   struct Impl;
   std::unique_ptr<Impl> fImpl;
};

/// The batches of a TrackFile in order, as TrackFile::batches() makes them:
/// a range of input iterators, each holding the batch it points to.
class TESRAK_FILE_EXPORT TrackFile::Batches {
public:
   /// An input iterator over the batches: dereferenced, the batch read;
   /// incremented, the next one read into the same storage.
   class TESRAK_FILE_EXPORT iterator {
   public:
      using iterator_category = std::input_iterator_tag; ///< one pass
      using value_type = TrackBatch;                     ///< a batch of tracks
      using difference_type = std::ptrdiff_t;            ///< batches apart
      using pointer = const TrackBatch*;                 ///< to the batch held
      using reference = const TrackBatch&;               ///< the batch held

      /// An iterator of no range, to be assigned to.
      iterator() = default;
      /// The batch read.
      reference operator*() const { return fBatch; }
      /// The batch read.
      pointer operator->() const { return &fBatch; }
      /// Reads the next batch (the end after the last).
      /// @throws TrackFileError for a file damaged where it is read
      iterator& operator++();
      /// Position in the file of the batch's first track (size() at the end).
      std::uint64_t position() const { return fBegin; }
      /// Whether both are at the same batch.
      bool operator==(const iterator& o) const { return fBegin == o.fBegin; }
      /// Whether they are at different batches.
      bool operator!=(const iterator& o) const { return fBegin != o.fBegin; }

   private:
      friend class Batches;
      TESRAK_LOCAL iterator(const Batches* range, std::uint64_t begin);
      TESRAK_LOCAL void load();
      const Batches* fRange = nullptr;
      std::uint64_t fBegin = 0;
      TrackBatch fBatch;
   };

   /// The first batch, read now.
   /// @throws TrackFileError for a file damaged where it is read
   iterator begin() const;
   /// Past the last batch.
   iterator end() const;
   /// Number of batches.
   std::uint64_t size() const;

private:
   friend class TrackFile;
   TESRAK_LOCAL Batches(const TrackFile& file, std::uint64_t size, std::vector<std::string> columns);
   const TrackFile* fFile;
   std::uint64_t fSize;
   std::vector<std::string> fColumns;
};

} // namespace Tesrak

#endif
