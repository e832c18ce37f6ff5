#include "io/SegmentsWriter.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "io/AtomicOutput.h"
#include "io/Attributes.h"
#include "io/Hdf5Handle.h"
#include "tesrak/Version.h"
#include "tesrak/sim/Segments.h"

namespace Tesrak::io {

namespace {

const char* const kDtypeSource =
   "numpy dtypes segments_dtype, trajectories_dtype, vertices_dtype of DUNE/ND_Production "
   "run-convert2h5/convert_edepsim_roottoh5.py (commit eb89be07cc809955d57f8653fa5011e59eabf30b)";

// The HDF5 type of one value of a field, little-endian in the file, native
// in memory. A boolean is h5py's enum of int8 {FALSE, TRUE}, which h5py
// reads back as numpy's '?'.
Hid value_type(const RecordField& f, bool file, const std::string& what)
{
   if (f.kind == 'b') {
      Hid t = type_handle(H5Tenum_create(file ? H5T_STD_I8LE : H5T_NATIVE_SCHAR), what);
      const signed char no = 0, yes = 1;
      check_status(H5Tenum_insert(t.get(), "FALSE", &no), what);
      check_status(H5Tenum_insert(t.get(), "TRUE", &yes), what);
      return t;
   }
   hid_t base = -1;
   if (f.kind == 'f' && f.size == 4) base = file ? H5T_IEEE_F32LE : H5T_NATIVE_FLOAT;
   if (f.kind == 'f' && f.size == 8) base = file ? H5T_IEEE_F64LE : H5T_NATIVE_DOUBLE;
   if (f.kind == 'u' && f.size == 4) base = file ? H5T_STD_U32LE : H5T_NATIVE_UINT32;
   if (f.kind == 'u' && f.size == 8) base = file ? H5T_STD_U64LE : H5T_NATIVE_UINT64;
   if (f.kind == 'i' && f.size == 4) base = file ? H5T_STD_I32LE : H5T_NATIVE_INT32;
   if (base < 0) throw std::logic_error(std::string("SegmentsWriter: no HDF5 type for field ") + f.name);
   return type_handle(H5Tcopy(base), what);
}

// The compound type of a record: its fields at their offsets, the record's
// size (padding included, as numpy's align=True dtype has it).
Hid record_type(const std::vector<RecordField>& fields, std::size_t size, bool file, const std::string& what)
{
   Hid t = type_handle(H5Tcreate(H5T_COMPOUND, size), what);
   for (const RecordField& f : fields) {
      Hid v = value_type(f, file, what);
      if (f.count > 1) {
         const hsize_t dims = f.count;
         v = type_handle(H5Tarray_create2(v.get(), 1, &dims), what);
      }
      check_status(H5Tinsert(t.get(), f.name, f.offset, v.get()), what);
   }
   return t;
}

struct Table {
   Hid dataset, memory_type;
   std::string name;
   std::uint64_t rows = 0;

   template <class R>
   void append(const std::vector<R>& records)
   {
      if (records.empty()) return;
      const std::string what = "cannot write dataset " + name;
      const hsize_t start = rows, count = records.size(), extent = rows + records.size();
      check_status(H5Dset_extent(dataset.get(), &extent), what);
      Hid file_space = space_handle(H5Dget_space(dataset.get()), what);
      check_status(H5Sselect_hyperslab(file_space.get(), H5S_SELECT_SET, &start, nullptr, &count, nullptr), what);
      Hid memory_space = space_handle(H5Screate_simple(1, &count, nullptr), what);
      check_status(H5Dwrite(dataset.get(), memory_type.get(), memory_space.get(), file_space.get(), H5P_DEFAULT,
                            records.data()),
                   what);
      rows = extent;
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
   Hid file_type = record_type(fields, size, true, what);
   Table t;
   t.name = name;
   t.memory_type = record_type(fields, size, false, what);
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
   bool failed = false;

   Impl(const std::string& path, bool overwrite) : output(path, overwrite) {}
};

SegmentsWriter::SegmentsWriter(const std::string& path, const SampleInfo& info, bool overwrite, unsigned level)
   : fImpl(std::make_unique<Impl>(path, overwrite))
{
   if (level > 9) throw std::invalid_argument("SegmentsWriter: deflate level above 9");
   silence_hdf5_errors();
   Impl& m = *fImpl;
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
   // About 2.5 MB of segments and 0.5 MB of trajectories per chunk.
   m.segments = create_table(f, "segments", segment_fields(), sizeof(SegmentRecord), 1 << 14, level);
   m.trajectories = create_table(f, "trajectories", trajectory_fields(), sizeof(TrajectoryRecord), 1 << 12, level);
   m.vertices = create_table(f, "vertices", vertex_fields(), sizeof(VertexRecord), 1 << 12, level);
}

SegmentsWriter::~SegmentsWriter() { silence_hdf5_errors(); }

void SegmentsWriter::append(const TrackBatch& b)
{
   silence_hdf5_errors();
   Impl& m = *fImpl;
   if (m.failed) throw IoError("cannot write " + m.output.temp_path() + ": an earlier write failed");
   if (!m.file) throw std::logic_error("SegmentsWriter::append after commit");
   const SegmentTables t = segment_tables(b, m.segments.rows, m.trajectories.rows);
   try {
      m.segments.append(t.segments);
      m.trajectories.append(t.trajectories);
      m.vertices.append(t.vertices);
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
      for (Table* t : {&m.segments, &m.trajectories, &m.vertices}) t->dataset.close("cannot write dataset " + t->name);
      check_status(H5Fflush(m.file.get(), H5F_SCOPE_LOCAL), "cannot write " + m.output.temp_path());
      m.file.close("cannot write " + m.output.temp_path());
   } catch (...) {
      m.failed = true;
      throw;
   }
   m.output.commit();
}

std::uint64_t SegmentsWriter::segments_written() const { return fImpl->segments.rows; }
std::uint64_t SegmentsWriter::trajectories_written() const { return fImpl->trajectories.rows; }
const std::string& SegmentsWriter::temp_path() const { return fImpl->output.temp_path(); }

} // namespace Tesrak::io
