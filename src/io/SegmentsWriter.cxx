#include "io/SegmentsWriter.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "io/AtomicOutput.h"
#include "io/Attributes.h"
#include "io/ChunkEncoder.h"
#include "io/Hdf5Handle.h"
#include "tesrak/Version.h"
#include "tesrak/sim/Segments.h"

namespace Tesrak::io {

namespace {

const char* const kDtypeSource =
   "numpy dtypes segments_dtype, trajectories_dtype, vertices_dtype of DUNE/ND_Production "
   "run-convert2h5/convert_edepsim_roottoh5.py (commit eb89be07cc809955d57f8653fa5011e59eabf30b)";

// The HDF5 type of one value of a field in the file, little-endian. A
// boolean is h5py's enum of int8 {FALSE, TRUE}, which h5py
// reads back as numpy's '?'.
Hid value_type(const RecordField& f, const std::string& what)
{
   if (f.kind == 'b') {
      Hid t = type_handle(H5Tenum_create(H5T_STD_I8LE), what);
      const signed char no = 0, yes = 1;
      check_status(H5Tenum_insert(t.get(), "FALSE", &no), what);
      check_status(H5Tenum_insert(t.get(), "TRUE", &yes), what);
      return t;
   }
   hid_t base = -1;
   if (f.kind == 'f' && f.size == 4) base = H5T_IEEE_F32LE;
   if (f.kind == 'f' && f.size == 8) base = H5T_IEEE_F64LE;
   if (f.kind == 'u' && f.size == 4) base = H5T_STD_U32LE;
   if (f.kind == 'u' && f.size == 8) base = H5T_STD_U64LE;
   if (f.kind == 'i' && f.size == 4) base = H5T_STD_I32LE;
   if (base < 0) throw std::logic_error(std::string("SegmentsWriter: no HDF5 type for field ") + f.name);
   return type_handle(H5Tcopy(base), what);
}

// The compound type of a record: its fields at their offsets, the record's
// size (padding included, as numpy's align=True dtype has it).
Hid record_type(const std::vector<RecordField>& fields, std::size_t size, const std::string& what)
{
   Hid t = type_handle(H5Tcreate(H5T_COMPOUND, size), what);
   for (const RecordField& f : fields) {
      Hid v = value_type(f, what);
      if (f.count > 1) {
         const hsize_t dims = f.count;
         v = type_handle(H5Tarray_create2(v.get(), 1, &dims), what);
      }
      check_status(H5Tinsert(t.get(), f.name, f.offset, v.get()), what);
   }
   return t;
}

// One extensible, chunked 1-D dataset of records. Records are gathered into
// whole chunks, which are encoded as HDF5's shuffle, deflate and Fletcher32
// filters would (encode_chunk, on several threads) and written directly;
// the last, partial chunk is padded with zeros and written at commit, the
// extent then cut to the records.
struct Table {
   Hid dataset;
   std::string name;
   std::size_t record_size = 0;
   std::uint64_t chunk = 0;            // records per chunk
   std::uint64_t written = 0;          // records in the chunks written
   std::vector<unsigned char> pending; // records of the next chunks, raw
   std::uint64_t padding = 0;          // zero records after those in pending

   std::uint64_t rows() const { return written + pending.size() / record_size - padding; }

   template <class R>
   void add(const std::vector<R>& records)
   {
      const auto* p = reinterpret_cast<const unsigned char*>(records.data());
      pending.insert(pending.end(), p, p + records.size() * sizeof(R));
   }

   // Writes the whole chunks gathered, or with `last` every record left.
   void flush(bool last, int level, unsigned threads)
   {
      const std::size_t chunk_bytes = chunk * record_size;
      const bool padded = last && pending.size() % chunk_bytes;
      if (padded) {
         const std::size_t full = (pending.size() / chunk_bytes + 1) * chunk_bytes;
         padding = (full - pending.size()) / record_size;
         pending.resize(full, 0);
      }
      const std::size_t n = pending.size() / chunk_bytes;
      if (n == 0) return;
      std::vector<std::vector<unsigned char>> encoded(n);
      std::atomic<std::size_t> next{0};
      std::exception_ptr error;
      std::mutex error_mutex;
      auto work = [&] {
         std::vector<unsigned char> scratch;
         for (std::size_t k; (k = next++) < n;) {
            try {
               const unsigned char* data = pending.data() + k * chunk_bytes;
               if (level == 0)
                  encoded[k].assign(data, data + chunk_bytes);
               else
                  encode_chunk(data, chunk, record_size, level, false, scratch, encoded[k]);
               append_fletcher32(encoded[k]);
            } catch (...) {
               std::lock_guard<std::mutex> lock(error_mutex);
               error = std::current_exception();
            }
         }
      };
      std::vector<std::thread> pool;
      for (unsigned t = 1; t < std::min<std::size_t>(threads, n); ++t) pool.emplace_back(work);
      work();
      for (auto& t : pool) t.join();
      if (error) std::rethrow_exception(error);

      const std::string what = "cannot write dataset " + name;
      const hsize_t extent = written + n * chunk;
      check_status(H5Dset_extent(dataset.get(), &extent), what);
      for (std::size_t k = 0; k < n; ++k) {
         const hsize_t offset = written + k * chunk;
         check_status(H5Dwrite_chunk(dataset.get(), H5P_DEFAULT, 0, &offset, encoded[k].size(), encoded[k].data()),
                      what);
      }
      written += n * chunk;
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n * chunk_bytes));
      if (last) { // the extent over the records only
         const hsize_t rows = written - padding;
         check_status(H5Dset_extent(dataset.get(), &rows), what);
      }
   }
};

Table create_table(hid_t file, const char* name, const std::vector<RecordField>& fields, std::size_t size,
                   hsize_t chunk, unsigned level)
{
   const std::string what = std::string("cannot create dataset ") + name;
   const hsize_t zero = 0, unlimited = H5S_UNLIMITED;
   Hid space = space_handle(H5Screate_simple(1, &zero, &unlimited), what);
   Hid dcpl = plist_handle(H5Pcreate(H5P_DATASET_CREATE), what);
   check_status(H5Pset_chunk(dcpl.get(), 1, &chunk), what);
   if (level > 0) {
      // Shuffled, the bytes of a record's fields line up across records:
      // ids that count up, exponents that barely change, zeros.
      check_status(H5Pset_shuffle(dcpl.get()), what);
      check_status(H5Pset_deflate(dcpl.get(), level), what);
   }
   check_status(H5Pset_fletcher32(dcpl.get()), what);
   Hid file_type = record_type(fields, size, what);
   Table t;
   t.name = name;
   t.record_size = size;
   t.chunk = chunk;
   t.dataset =
      dataset_handle(H5Dcreate2(file, name, file_type.get(), space.get(), H5P_DEFAULT, dcpl.get(), H5P_DEFAULT), what);
   return t;
}

} // namespace

std::string segments_path(const std::string& track_file)
{
   const std::string ext = ".h5";
   const std::string name = base_name(track_file);
   if (name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
      return track_file.substr(0, track_file.size() - ext.size()) + ".segments.h5";
   return track_file + ".segments.h5";
}

struct SegmentsWriter::Impl {
   AtomicOutput output;
   Hid file;
   Table segments, trajectories, vertices;
   int level = 1;
   unsigned threads = 1;
   bool failed = false;

   Impl(const std::string& path, bool overwrite) : output(path, overwrite) {}
   void flush(bool last)
   {
      for (Table* t : {&segments, &trajectories, &vertices}) t->flush(last, level, threads);
   }
};

SegmentsWriter::SegmentsWriter(const std::string& path, const SampleInfo& info, bool overwrite, SegmentsSettings s)
   : fImpl(std::make_unique<Impl>(path, overwrite))
{
   if (s.deflate_level > 9) throw std::invalid_argument("SegmentsWriter: deflate level above 9");
   if (s.segment_chunk == 0 || s.track_chunk == 0) throw std::invalid_argument("SegmentsWriter: chunk size 0");
   // The chunks are written as the records lie in memory, which is the
   // little-endian layout of the file.
   if (H5Tequal(H5T_NATIVE_UINT32, H5T_STD_U32LE) <= 0)
      throw std::logic_error("SegmentsWriter: the records are written as little-endian, this machine is not");
   silence_hdf5_errors();
   Impl& m = *fImpl;
   const unsigned level = s.deflate_level;
   m.level = static_cast<int>(level);
   m.threads = s.threads ? s.threads : 1;
   const std::string& temp = m.output.temp_path();
   const std::string what = "cannot create " + temp;
   Hid fapl = plist_handle(H5Pcreate(H5P_FILE_ACCESS), what);
#if H5_VERSION_GE(1, 10, 7)
   check_status(H5Pset_file_locking(fapl.get(), false, true), what);
#endif
   // The track file's format: checksummed metadata (HDF5 1.10 and later).
   check_status(H5Pset_libver_bounds(fapl.get(), H5F_LIBVER_V110, H5F_LIBVER_LATEST), what);
   m.file = file_handle(H5Fcreate(temp.c_str(), H5F_ACC_EXCL, H5P_DEFAULT, fapl.get()), what);
   const hid_t f = m.file.get();
   // What made the tables; the run's options are in the track file.
   write_attribute(f, "format", std::string("tesrak segments"));
   write_attribute(f, "dtype_source", std::string(kDtypeSource));
   write_attribute(f, "units", std::string("cm, MeV, us"));
   write_attribute(f, "library_version", info.library_version.empty() ? std::string(version()) : info.library_version);
   write_attribute(f, "seed", info.seed);
   write_attribute(f, "first", info.first);
   write_attribute(f, "command_line", info.command_line);
   m.segments = create_table(f, "segments", segment_fields(), sizeof(SegmentRecord), s.segment_chunk, level);
   m.trajectories =
      create_table(f, "trajectories", trajectory_fields(), sizeof(TrajectoryRecord), s.track_chunk, level);
   m.vertices = create_table(f, "vertices", vertex_fields(), sizeof(VertexRecord), s.track_chunk, level);
}

SegmentsWriter::~SegmentsWriter() { silence_hdf5_errors(); }

void SegmentsWriter::append(const TrackBatch& b)
{
   silence_hdf5_errors();
   Impl& m = *fImpl;
   if (m.failed) throw IoError("cannot write " + m.output.temp_path() + ": an earlier write failed");
   if (!m.file) throw std::logic_error("SegmentsWriter::append after commit");
   const SegmentTables t = segment_tables(b, m.segments.rows(), m.trajectories.rows());
   try {
      m.segments.add(t.segments);
      m.trajectories.add(t.trajectories);
      m.vertices.add(t.vertices);
      m.flush(false);
   } catch (...) {
      m.failed = true;
      throw;
   }
}

void SegmentsWriter::commit()
{
   silence_hdf5_errors();
   Impl& m = *fImpl;
   if (m.failed) throw IoError("cannot write " + m.output.temp_path() + ": an earlier write failed");
   if (!m.file) throw std::logic_error("SegmentsWriter::commit twice");
   try {
      m.flush(true);
      for (Table* t : {&m.segments, &m.trajectories, &m.vertices}) t->dataset.close("cannot write dataset " + t->name);
      check_status(H5Fflush(m.file.get(), H5F_SCOPE_LOCAL), "cannot write " + m.output.temp_path());
      m.file.close("cannot write " + m.output.temp_path());
   } catch (...) {
      m.failed = true;
      throw;
   }
   m.output.commit();
}

std::uint64_t SegmentsWriter::segments_written() const { return fImpl->segments.rows(); }
std::uint64_t SegmentsWriter::trajectories_written() const { return fImpl->trajectories.rows(); }
const std::string& SegmentsWriter::temp_path() const { return fImpl->output.temp_path(); }

} // namespace Tesrak::io
