#ifndef TESRAK_IO_TRACKMERGE_H
#define TESRAK_IO_TRACKMERGE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "io/TrackFile.h"

namespace Tesrak::io {

// Concatenates shards of one run into one track file, the file that one
// TrackFileWriter given all their tracks would write: the same values,
// chunks and filters. Chunks are moved as they are stored where they can
// be: a whole chunk of a shard that falls on a whole chunk of the output
// (the output's position in that dataset a multiple of the chunk size, the
// shard's chunk size and filters those of the output) is copied without
// being re-encoded; the others (the offsets, rebased; the chunks of a shard
// that starts inside an output chunk; those of other settings) are decoded
// and encoded again. Every chunk read is decoded and its checksum checked
// first, copied or not, and the offsets, indices and species are checked as
// the reader's verify() checks them: a shard damaged since it was checked
// is refused, and a chunk of the writer's filters that does not decode is
// refused without HDF5 reading it through its filters.
// Decoding and encoding run on `settings.threads` threads, as soon as each
// chunk is read and each output chunk complete; reading and writing (every
// HDF5 call) on the caller's, the output with O_DIRECT (DirectWriteDriver.h).
// Not thread-safe: one thread calls it at a time.
class TrackFileMerger {
public:
   // `info` describes the output (its format version, first index, command
   // line...). Throws as TrackFileWriter's constructor.
   TrackFileMerger(const std::string& path, const SampleInfo& info, bool overwrite, WriterSettings settings = {});
   ~TrackFileMerger();
   TrackFileMerger(const TrackFileMerger&) = delete;
   TrackFileMerger& operator=(const TrackFileMerger&) = delete;

   // Appends every track of the shard at `path`, which must be the next
   // ones of the output and of its format version (IoError otherwise, as
   // for a shard TrackFileReader refuses or whose values are damaged).
   // `keep_going(tracks)`, if given, is called every few chunks read
   // with the tracks done so far (in part); when it returns false the merge
   // stops there and append returns false: the output can then only be
   // discarded (destroyed uncommitted).
   bool append(const std::string& path, const std::function<bool(std::uint64_t)>& keep_going = {});
   // Writes the last chunks and the totals, closes and syncs the file and
   // renames it into place.
   void commit();

   // The part of append() on a shard that is HDF5's, done on its own (in a
   // child process, say, where HDF5 crashing on a hostile file harms no
   // merge): the shard opened as TrackFileReader opens it, its chunk index
   // walked, every chunk's stored bytes read and checked against their
   // checksum, and through HDF5's filters what append() reads through them
   // (chunks of other pipelines or whose filters were skipped, and those
   // whose checksum fails, which HDF5 then reports). IoError for what is
   // wrong. The values themselves are left to append(), which decodes
   // every chunk in its own code and refuses one that does not decode.
   static void check_storage(const std::string& path);

   std::uint64_t tracks_written() const;
   std::uint64_t points_written() const;
   const std::string& temp_path() const;
   // Chunks copied as they were stored, and chunks encoded anew.
   std::uint64_t chunks_copied() const;
   std::uint64_t chunks_encoded() const;

private:
   struct Impl;
   std::unique_ptr<Impl> fImpl;
};

} // namespace Tesrak::io

#endif
