#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "io/AtomicOutput.h"
#include "io/Attributes.h"
#include "io/ChunkEncoder.h"
#include "io/Columns.h"
#include "io/Hdf5Handle.h"
#include "io/SampleAttributes.h"
#include "io/TrackFile.h"

namespace Tesrak::io {

namespace {

// One extensible, chunked 1-D dataset. Values are gathered into whole
// chunks, which are encoded (on many threads) and written directly; the
// last, partial chunk is padded with zeros and written at commit.
struct Column {
   Hid id;
   std::string name;
   std::size_t value_size = 0;
   std::uint64_t chunk = 0;       // values per chunk
   std::uint64_t written = 0;     // values in the chunks written
   std::vector<unsigned char> pending; // values of the next chunk, raw
   std::uint64_t padding = 0;     // zeros after the values in pending

   template <class T>
   void add(const T* data, std::uint64_t n)
   {
      const auto* p = reinterpret_cast<const unsigned char*>(data);
      pending.insert(pending.end(), p, p + n * sizeof(T));
   }
   std::uint64_t full_chunks() const { return pending.size() / (chunk * value_size); }
   std::uint64_t size() const { return written + pending.size() / value_size - padding; } // values
};

// A whole chunk of values at `data` to encode and write.
struct ChunkJob {
   Column* column;
   std::uint64_t offset; // of its first value in the dataset
   const unsigned char* data;
   bool padded; // the last chunk of its dataset, zero-padded
   const std::vector<unsigned char>* encoded = nullptr;
};

class ChunkWriter {
public:
   ChunkWriter(int level, unsigned threads) : fLevel(level), fThreads(threads ? threads : 1) {}

   // Encodes the jobs (grouped by column), in parallel, and writes them in
   // order, after extending each column's dataset over its values.
   void write(std::vector<ChunkJob>& jobs) const
   {
      encode(jobs);
      for (std::size_t k = 0; k < jobs.size(); ++k) {
         const ChunkJob& j = jobs[k];
         const std::string what = "cannot write dataset " + j.column->name;
         const hsize_t offset = j.offset;
         if (k == 0 || jobs[k - 1].column != j.column) { // room for this column's chunks of the flush
            const hsize_t extent = std::max<hsize_t>(j.column->size(), offset + 1);
            check_status(H5Dset_extent(j.column->id.get(), &extent), what);
         }
         check_status(H5Dwrite_chunk(j.column->id.get(), H5P_DEFAULT, 0, &offset, j.encoded->size(), j.encoded->data()),
                      what);
      }
   }

private:
   void encode(std::vector<ChunkJob>& jobs) const
   {
      if (fOut.size() < jobs.size()) fOut.resize(jobs.size());
      const unsigned n = static_cast<unsigned>(std::min<std::size_t>(fThreads, jobs.size()));
      if (fScratch.size() < n) fScratch.resize(n);
      std::atomic<std::size_t> next{0};
      std::exception_ptr error;
      std::mutex error_mutex;
      auto work = [&](unsigned worker) {
         for (std::size_t k; (k = next++) < jobs.size();) {
            ChunkJob& j = jobs[k];
            try {
               // The zero padding of a last chunk compresses to nothing only
               // when every byte plane is deflated.
               const std::size_t bytes = j.column->chunk * j.column->value_size;
               if (fLevel == 0)
                  fOut[k].assign(j.data, j.data + bytes);
               else
                  encode_chunk(j.data, j.column->chunk, j.column->value_size, fLevel, fLevel == 1 && !j.padded,
                               fScratch[worker], fOut[k]);
               append_fletcher32(fOut[k]);
               j.encoded = &fOut[k];
            } catch (...) {
               std::lock_guard<std::mutex> lock(error_mutex);
               error = std::current_exception();
            }
         }
      };
      std::vector<std::thread> pool;
      for (unsigned t = 1; t < n; ++t) pool.emplace_back(work, t);
      work(0);
      for (auto& t : pool) t.join();
      if (error) std::rethrow_exception(error);
   }

   int fLevel;
   unsigned fThreads;
   mutable std::vector<std::vector<unsigned char>> fOut, fScratch; // reused from flush to flush
};

template <class T>
Column create_column(hid_t file, const char* name, const char* units, std::uint64_t chunk, unsigned level)
{
   const std::string what = std::string("cannot create dataset ") + name;
   const hsize_t zero = 0, unlimited = H5S_UNLIMITED, chunk_size = chunk;
   Hid space = space_handle(H5Screate_simple(1, &zero, &unlimited), what);
   Hid dcpl = plist_handle(H5Pcreate(H5P_DATASET_CREATE), what);
   check_status(H5Pset_chunk(dcpl.get(), 1, &chunk_size), what);
   if (level > 0) {
      // Shuffling the bytes of the values groups their exponents and leading
      // mantissa bits, which deflate then compresses far better. The
      // chunks are encoded so by encode_chunk.
      check_status(H5Pset_shuffle(dcpl.get()), what);
      check_status(H5Pset_deflate(dcpl.get(), level), what);
   }
   // Last in the pipeline, at every level: a checksum of each stored chunk,
   // so that a damaged chunk is an error when read, never wrong values.
   check_status(H5Pset_fletcher32(dcpl.get()), what);
   Column c;
   c.name = name;
   c.value_size = sizeof(T);
   c.chunk = chunk;
   c.id = dataset_handle(
      H5Dcreate2(file, name, ColumnTypes<T>::file(), space.get(), H5P_DEFAULT, dcpl.get(), H5P_DEFAULT), what);
   write_attribute(c.id.get(), "units", std::string(units));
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

   Impl(const std::string& path, bool overwrite, const WriterSettings& s)
      : output(path, overwrite), chunks(static_cast<int>(s.deflate_level), s.threads)
   {
   }

   std::vector<Column*> columns()
   {
      std::vector<Column*> all;
      for (auto& c : points) all.push_back(&c);
      all.push_back(&offsets);
      for (auto& c : tracks) all.push_back(&c);
      return all;
   }

   // Writes the whole chunks gathered, or with `last` every value left.
   void flush(bool last)
   {
      std::vector<ChunkJob> jobs;
      for (Column* c : columns()) {
         const std::size_t chunk_bytes = c->chunk * c->value_size;
         const bool padded = last && c->pending.size() % chunk_bytes;
         if (padded) {
            const std::size_t full = (c->full_chunks() + 1) * chunk_bytes;
            c->padding = (full - c->pending.size()) / c->value_size;
            c->pending.resize(full, 0);
         }
         for (std::uint64_t k = 0; k < c->full_chunks(); ++k)
            jobs.push_back({c, c->written + k * c->chunk, c->pending.data() + k * chunk_bytes,
                            padded && k + 1 == c->full_chunks()});
      }
      chunks.write(jobs);
      for (Column* c : columns()) {
         const std::size_t done = c->full_chunks() * c->chunk * c->value_size;
         c->written += done / c->value_size;
         c->pending.erase(c->pending.begin(), c->pending.begin() + static_cast<std::ptrdiff_t>(done));
      }
   }
};

TrackFileWriter::TrackFileWriter(const std::string& path, const SampleInfo& info, bool overwrite, WriterSettings s)
   : fImpl(std::make_unique<Impl>(path, overwrite, s))
{
   if (s.deflate_level > 9) throw std::invalid_argument("TrackFileWriter: deflate level above 9");
   if (s.point_chunk == 0 || s.track_chunk == 0) throw std::invalid_argument("TrackFileWriter: chunk size 0");
   if (info.format_version < kFirstFormatVersion || info.format_version > kFormatVersion)
      throw std::invalid_argument("TrackFileWriter: format version " + std::to_string(info.format_version) +
                                  " is not one of " + std::to_string(kFirstFormatVersion) + " to " +
                                  std::to_string(kFormatVersion));
   silence_hdf5_errors();
   Impl& m = *fImpl;
   m.first = info.first;
   m.version = info.format_version;
   const std::string& temp = m.output.temp_path();
   const std::string what = "cannot create " + temp;
   Hid fapl = plist_handle(H5Pcreate(H5P_FILE_ACCESS), what);
#if H5_VERSION_GE(1, 10, 7)
   // The temporary file is this process's alone; locks would only fail on
   // file systems without them (some NFS set-ups).
   check_status(H5Pset_file_locking(fapl.get(), false, true), what);
#endif
   // The 1.10 file format: its superblock, object headers and chunk indices
   // carry checksums, so that a reader detects damaged metadata instead of
   // following it (HDF5 1.10 and later, h5py built on them, read it).
   check_status(H5Pset_libver_bounds(fapl.get(), H5F_LIBVER_V110, H5F_LIBVER_LATEST), what);
   m.file = file_handle(H5Fcreate(temp.c_str(), H5F_ACC_EXCL, H5P_DEFAULT, fapl.get()), what);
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
   const std::uint64_t zero = 0;
   m.offsets.add(&zero, 1);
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
      std::size_t k = 0;
      for_each_point_dataset(m.version,
                             [&](const ColumnInfo&, auto member) { m.points[k++].add((b.*member).data(), b.points()); });
      std::vector<std::uint64_t> off(b.offsets.begin() + 1, b.offsets.end());
      for (auto& o : off) o += m.points_written;
      m.offsets.add(off.data(), off.size());
      k = 0;
      for_each_track_dataset(m.version,
                             [&](const ColumnInfo&, auto member) { m.tracks[k++].add((b.*member).data(), b.tracks()); });
      m.flush(false);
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
      // The last chunks, padded; the extents cover the values only.
      m.flush(true);
      for (Column* c : m.columns()) {
         const hsize_t extent = c->size();
         check_status(H5Dset_extent(c->id.get(), &extent), "cannot write dataset " + c->name);
         c->id.close("cannot write dataset " + c->name);
      }
      write_sample_totals(m.file.get(), m.version, m.tracks_written, m.primaries_written, m.points_written);
      check_status(H5Fflush(m.file.get(), H5F_SCOPE_LOCAL), "cannot write " + m.output.temp_path());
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
