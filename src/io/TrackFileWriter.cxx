#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "io/AtomicOutput.h"
#include "io/Attributes.h"
#include "io/ChunkedOutput.h"
#include "io/Columns.h"
#include "io/Hdf5Handle.h"
#include "io/SampleAttributes.h"
#include "io/TrackFile.h"
#include "OrderedPipeline.h"

namespace Tesrak::io {

namespace {

// One dataset of the file. Whole chunks are encoded (on many threads) and
// written directly, from the batch's own memory where they lie whole in it;
// only the values of a partial chunk wait in `pending` for the next batch.
// The last, partial chunk is padded with zeros and written at commit.
struct Column {
   OutputDataset d;
   std::uint64_t values = 0;           // appended: the extent of the dataset
   std::uint64_t written = 0;          // values in the chunks written
   std::vector<unsigned char> pending; // values of the next chunk (fewer than a chunk), raw
};

// A whole chunk of values at `data` to encode and write.
struct ChunkJob {
   Column* column;
   std::uint64_t offset; // of its first value in the dataset
   const unsigned char* data;
   bool padded; // the last chunk of its dataset, zero-padded
};

// Encodes chunks on a pool of threads and writes each as soon as it and
// those before it are encoded, so that the one writing thread (HDF5 is not
// thread-safe) never waits for a whole group. The encoded chunks in flight
// are all the memory it takes: one buffer of the chunk's bound per slot of
// the pipeline, reused.
class ChunkWriter {
public:
   explicit ChunkWriter(unsigned threads)
      : fPipeline(threads ? threads : 1, 2 * std::size_t{threads ? threads : 1}), fOut(fPipeline.window()),
        fScratch(fPipeline.threads())
   {
   }

   void write(const std::vector<ChunkJob>& jobs)
   {
      fPipeline.run(
         jobs.size(),
         [&](unsigned worker, std::size_t k, std::size_t slot) {
            const ChunkJob& j = jobs[k];
            encode_stored_chunk(j.column->d, j.data, j.padded, fScratch[worker], fOut[slot]);
         },
         [&](std::size_t k, std::size_t slot) {
            const ChunkJob& j = jobs[k];
            const std::string what = "cannot write dataset " + j.column->d.name;
            const hsize_t offset = j.offset;
            if (k == 0 || jobs[k - 1].column != j.column) { // room for this column's chunks
               const hsize_t extent = std::max<hsize_t>(j.column->values, offset + 1);
               check_status(H5Dset_extent(j.column->d.id.get(), &extent), what);
            }
            check_status(
               H5Dwrite_chunk(j.column->d.id.get(), H5P_DEFAULT, 0, &offset, fOut[slot].size(), fOut[slot].data()),
               what);
         });
   }

private:
   OrderedPipeline fPipeline;
   std::vector<std::vector<unsigned char>> fOut, fScratch; // reused from chunk to chunk
};

template <class T>
Column create_column(hid_t file, const char* name, const char* units, std::uint64_t chunk, unsigned level)
{
   Column c;
   c.d = create_output_dataset(file, name, units, ColumnTypes<T>::file(), sizeof(T), chunk, level);
   c.pending.reserve(c.d.chunk_bytes());
   return c;
}

// Throws std::invalid_argument naming what does not fit. The primaries
// (track_id 0; every track before version 3) carry the sample's next
// indices, each followed by its delta rays, which carry their primary's.
// Returns the number of primaries.
std::uint64_t check_batch(const TrackBatch& b, int version, std::uint64_t first_index, bool tree_open)
{
   const std::size_t n = b.tracks(), p = b.points();
   auto fail = [](const std::string& m) { throw std::invalid_argument("TrackFileWriter::append: " + m); };
   for_each_point_dataset(version, [&](const ColumnInfo& c, auto member) {
      if ((b.*member).size() != p) fail(std::string("column ") + c.name + " does not have one value per point");
   });
   for_each_track_dataset(version, [&](const ColumnInfo& c, auto member) {
      if ((b.*member).size() != n) fail(std::string("column ") + c.name + " does not have one value per track");
   });
   if (b.offsets.size() != n + 1 || b.offsets.front() != 0 || b.offsets.back() != p)
      fail("offsets are not tracks + 1 values from 0 to the number of points");
   const bool trees = version >= 3;
   if (!trees)
      for (std::size_t j = 0; j < n; ++j)
         if (b.track_id.size() == n && b.track_id[j] != 0)
            fail("track " + std::to_string(j) + " is a delta ray, which files of format version " +
                 std::to_string(version) + " cannot hold");
   std::uint64_t primaries = 0;
   for (std::size_t j = 0; j < n; ++j) {
      if (b.offsets[j + 1] < b.offsets[j]) fail("offsets decrease at track " + std::to_string(j));
      const bool primary = !trees || b.track_id[j] == 0;
      if (trees && !primary && primaries == 0 && !tree_open) fail("track 0 is a delta ray without its primary");
      if (trees && !primary && (b.parent_id[j] < 0 || b.parent_id[j] >= b.track_id[j]))
         fail("track " + std::to_string(j) + " has parent_id " + std::to_string(b.parent_id[j]) +
              ", not an earlier track of its tree");
      const std::uint64_t expected = primary ? first_index + primaries : first_index + primaries - 1;
      if (b.index[j] != expected)
         fail("track " + std::to_string(j) + " has index " + std::to_string(b.index[j]) + ", the sample's next is " +
              std::to_string(expected));
      if (primary) ++primaries;
   }
   return primaries;
}

} // namespace

struct TrackFileWriter::Impl {
   AtomicOutput output;
   Hid file;
   std::vector<Column> points, tracks; // in file order (for_each_point_dataset, for_each_track_dataset)
   Column offsets;
   int version = kFormatVersion;
   std::uint64_t first = 0;
   std::uint64_t tracks_written = 0, points_written = 0;
   std::uint64_t primaries_written = 0; // tracks of track_id 0: the indices used so far
   bool failed = false;
   ChunkWriter chunks;
   Writeback writeback; // after `file`: done before the file is closed

   Impl(const std::string& path, bool overwrite, const WriterSettings& s) : output(path, overwrite), chunks(s.threads) {}

   // Values of one column to append: the whole chunks they complete or hold
   // are written, the rest waits in the column's pending values.
   struct Piece {
      Column* column;
      const unsigned char* data;
      std::size_t bytes;
   };

   // Writes the pieces' whole chunks, then keeps what is left of each.
   void write(const std::vector<Piece>& pieces)
   {
      std::vector<ChunkJob> jobs;
      std::vector<std::pair<const unsigned char*, std::size_t>> tails;
      for (const Piece& piece : pieces) {
         Column& c = *piece.column;
         const std::size_t chunk_bytes = c.d.chunk_bytes();
         const unsigned char* p = piece.data;
         std::size_t left = piece.bytes;
         c.values += left / c.d.value_size;
         if (!c.pending.empty()) {
            const std::size_t take = std::min(left, chunk_bytes - c.pending.size());
            c.pending.insert(c.pending.end(), p, p + take);
            p += take;
            left -= take;
            if (c.pending.size() == chunk_bytes) jobs.push_back({&c, c.written, c.pending.data(), false});
         }
         std::uint64_t offset = c.written + (c.pending.size() == chunk_bytes ? c.d.chunk : 0);
         for (; left >= chunk_bytes; p += chunk_bytes, left -= chunk_bytes, offset += c.d.chunk)
            jobs.push_back({&c, offset, p, false});
         tails.emplace_back(p, left);
      }
      chunks.write(jobs);
      for (std::size_t k = 0; k < pieces.size(); ++k) {
         Column& c = *pieces[k].column;
         if (c.pending.size() == c.d.chunk_bytes()) c.pending.clear();
         // The tail is in the piece's memory: pending gets it after the writes.
         c.pending.insert(c.pending.end(), tails[k].first, tails[k].first + tails[k].second);
         c.written = c.values - c.pending.size() / c.d.value_size;
      }
   }

   std::vector<Column*> columns()
   {
      std::vector<Column*> all;
      for (auto& c : points) all.push_back(&c);
      all.push_back(&offsets);
      for (auto& c : tracks) all.push_back(&c);
      return all;
   }

   // The last, partial chunk of every column, zero-padded; the extents
   // cover the values only.
   void write_last()
   {
      std::vector<ChunkJob> jobs;
      for (Column* c : columns()) {
         if (c->pending.empty()) continue;
         c->pending.resize(c->d.chunk_bytes(), 0);
         jobs.push_back({c, c->written, c->pending.data(), true});
      }
      chunks.write(jobs);
      for (Column* c : columns()) {
         const std::string what = "cannot write dataset " + c->d.name;
         const hsize_t extent = c->values;
         check_status(H5Dset_extent(c->d.id.get(), &extent), what);
         c->d.id.close(what);
      }
   }
};

TrackFileWriter::TrackFileWriter(const std::string& path, const SampleInfo& info, bool overwrite, WriterSettings s)
   : fImpl(std::make_unique<Impl>(path, overwrite, s))
{
   check_output_settings("TrackFileWriter", s, info.format_version);
   silence_hdf5_errors();
   Impl& m = *fImpl;
   m.first = info.first;
   m.version = info.format_version;
   m.file = create_track_file(m.output.temp_path());
   write_sample_attributes(m.file.get(), info);
   const hid_t f = m.file.get();
   for_each_point_dataset(m.version, [&](const ColumnInfo& c, auto member) {
      m.points.push_back(
         create_column<column_value_t<decltype(member)>>(f, c.name, c.unit, s.point_chunk, s.deflate_level));
   });
   m.offsets = create_column<std::uint64_t>(f, "offsets", "points", s.track_chunk, s.deflate_level);
   for_each_track_dataset(m.version, [&](const ColumnInfo& c, auto member) {
      m.tracks.push_back(
         create_column<column_value_t<decltype(member)>>(f, c.name, c.unit, s.track_chunk, s.deflate_level));
   });
   m.offsets.pending.assign(sizeof(std::uint64_t), 0); // the offset of the first track
   m.offsets.values = 1;
}

TrackFileWriter::~TrackFileWriter()
{
   silence_hdf5_errors(); // closing a failed file reports more failures
} // an uncommitted output removes its temporary file

void TrackFileWriter::append(const TrackBatch& b)
{
   silence_hdf5_errors();
   Impl& m = *fImpl;
   if (m.failed) throw IoError("cannot write " + m.output.temp_path() + ": an earlier write failed");
   if (!m.file) throw std::logic_error("TrackFileWriter::append after commit");
   const std::uint64_t primaries = check_batch(b, m.version, m.first + m.primaries_written, m.primaries_written > 0);
   try {
      std::vector<Impl::Piece> pieces;
      auto piece = [&](Column& c, const auto& values) {
         pieces.push_back({&c, reinterpret_cast<const unsigned char*>(values.data()),
                           values.size() * sizeof(values[0])});
      };
      std::size_t k = 0;
      for_each_point_dataset(m.version, [&](const ColumnInfo&, auto member) { piece(m.points[k++], b.*member); });
      std::vector<std::uint64_t> off(b.offsets.begin() + 1, b.offsets.end());
      for (auto& o : off) o += m.points_written;
      piece(m.offsets, off);
      k = 0;
      for_each_track_dataset(m.version, [&](const ColumnInfo&, auto member) { piece(m.tracks[k++], b.*member); });
      m.write(pieces);
      m.writeback.start(m.file.get());
   } catch (...) {
      m.failed = true;
      throw;
   }
   m.tracks_written += b.tracks();
   m.primaries_written += primaries;
   m.points_written += b.points();
}

void TrackFileWriter::commit()
{
   silence_hdf5_errors();
   Impl& m = *fImpl;
   if (m.failed) throw IoError("cannot write " + m.output.temp_path() + ": an earlier write failed");
   if (!m.file) throw std::logic_error("TrackFileWriter::commit twice");
   try {
      m.write_last();
      write_sample_totals(m.file.get(), m.version, m.tracks_written, m.primaries_written, m.points_written);
      check_status(H5Fflush(m.file.get(), H5F_SCOPE_LOCAL), "cannot write " + m.output.temp_path());
      m.writeback.finish();
      m.file.close("cannot write " + m.output.temp_path());
   } catch (...) {
      m.failed = true;
      throw;
   }
   m.output.commit();
}

std::uint64_t TrackFileWriter::tracks_written() const { return fImpl->tracks_written; }
std::uint64_t TrackFileWriter::primaries_written() const { return fImpl->primaries_written; }
std::uint64_t TrackFileWriter::points_written() const { return fImpl->points_written; }
const std::string& TrackFileWriter::temp_path() const { return fImpl->output.temp_path(); }

} // namespace Tesrak::io
