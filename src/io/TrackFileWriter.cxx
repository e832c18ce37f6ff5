#include <stdexcept>
#include <string>

#include "io/AtomicOutput.h"
#include "io/Attributes.h"
#include "io/Columns.h"
#include "io/Hdf5Handle.h"
#include "io/SampleAttributes.h"
#include "io/TrackFile.h"

namespace Tesrak::io {

namespace {

// One extensible, chunked 1-D dataset and the number of values it holds.
struct Column {
   Hid id;
   std::uint64_t size = 0;
   std::string name;

   template <class T>
   void append(const T* data, std::uint64_t n)
   {
      if (n == 0) return;
      const std::string what = "cannot write dataset " + name;
      const hsize_t start = size, count = n, extent = size + n;
      check_status(H5Dset_extent(id.get(), &extent), what);
      Hid file_space = space_handle(H5Dget_space(id.get()), what);
      check_status(H5Sselect_hyperslab(file_space.get(), H5S_SELECT_SET, &start, nullptr, &count, nullptr), what);
      Hid mem_space = space_handle(H5Screate_simple(1, &count, nullptr), what);
      check_status(H5Dwrite(id.get(), ColumnTypes<T>::memory(), mem_space.get(), file_space.get(), H5P_DEFAULT, data),
                   what);
      size += n;
   }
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
      // mantissa bits, which deflate then compresses far better.
      check_status(H5Pset_shuffle(dcpl.get()), what);
      check_status(H5Pset_deflate(dcpl.get(), level), what);
   }
   // Room for a few chunks per dataset, so that the partly filled last chunk
   // stays in memory between appends instead of being compressed, read back
   // and compressed again.
   Hid dapl = plist_handle(H5Pcreate(H5P_DATASET_ACCESS), what);
   check_status(H5Pset_chunk_cache(dapl.get(), 521, 4 * chunk * sizeof(T), 1.0), what);
   Column c;
   c.name = name;
   c.id = dataset_handle(
      H5Dcreate2(file, name, ColumnTypes<T>::file(), space.get(), H5P_DEFAULT, dcpl.get(), dapl.get()), what);
   write_attribute(c.id.get(), "units", std::string(units));
   return c;
}

// Throws std::invalid_argument naming what does not fit.
void check_batch(const TrackBatch& b, std::uint64_t first_index)
{
   const std::size_t n = b.tracks(), p = b.points();
   auto fail = [](const std::string& m) { throw std::invalid_argument("TrackFileWriter::append: " + m); };
   for (const auto& c : point_double_columns())
      if ((b.*c.member).size() != p) fail(std::string("column ") + c.name + " does not have one value per point");
   for (const auto& c : track_double_columns())
      if ((b.*c.member).size() != n) fail(std::string("column ") + c.name + " does not have one value per track");
   if (b.species.size() != n) fail("column species does not have one value per track");
   if (b.offsets.size() != n + 1 || b.offsets.front() != 0 || b.offsets.back() != p)
      fail("offsets are not tracks + 1 values from 0 to the number of points");
   for (std::size_t j = 0; j < n; ++j) {
      if (b.offsets[j + 1] < b.offsets[j]) fail("offsets decrease at track " + std::to_string(j));
      if (b.index[j] != first_index + j)
         fail("track " + std::to_string(j) + " has index " + std::to_string(b.index[j]) + ", the sample's next is " +
              std::to_string(first_index + j));
   }
}

} // namespace

struct TrackFileWriter::Impl {
   AtomicOutput output;
   Hid file;
   std::vector<Column> points, tracks; // in the order of point_double_columns / track_double_columns
   Column offsets, index, species;
   std::uint64_t first = 0;
   std::uint64_t tracks_written = 0, points_written = 0;
   bool failed = false;

   Impl(const std::string& path, bool overwrite) : output(path, overwrite) {}
};

TrackFileWriter::TrackFileWriter(const std::string& path, const SampleInfo& info, bool overwrite, WriterSettings s)
   : fImpl(std::make_unique<Impl>(path, overwrite))
{
   if (s.deflate_level > 9) throw std::invalid_argument("TrackFileWriter: deflate level above 9");
   if (s.point_chunk == 0 || s.track_chunk == 0) throw std::invalid_argument("TrackFileWriter: chunk size 0");
   silence_hdf5_errors();
   Impl& m = *fImpl;
   m.first = info.first;
   const std::string& temp = m.output.temp_path();
   const std::string what = "cannot create " + temp;
   Hid fapl = plist_handle(H5Pcreate(H5P_FILE_ACCESS), what);
#if H5_VERSION_GE(1, 10, 7)
   // The temporary file is this process's alone; locks would only fail on
   // file systems without them (some NFS set-ups).
   check_status(H5Pset_file_locking(fapl.get(), false, true), what);
#endif
   m.file = file_handle(H5Fcreate(temp.c_str(), H5F_ACC_EXCL, H5P_DEFAULT, fapl.get()), what);
   write_sample_attributes(m.file.get(), info);
   const hid_t f = m.file.get();
   for (const auto& c : point_double_columns())
      m.points.push_back(create_column<double>(f, c.name, c.units, s.point_chunk, s.deflate_level));
   m.offsets = create_column<std::uint64_t>(f, "offsets", "points", s.track_chunk, s.deflate_level);
   m.index = create_column<std::uint64_t>(f, "index", "1", s.track_chunk, s.deflate_level);
   m.species = create_column<int>(f, "species", "1", s.track_chunk, s.deflate_level);
   for (const auto& c : track_double_columns())
      m.tracks.push_back(create_column<double>(f, c.name, c.units, s.track_chunk, s.deflate_level));
   const std::uint64_t zero = 0;
   m.offsets.append(&zero, 1);
}

TrackFileWriter::~TrackFileWriter() = default; // an uncommitted output removes its temporary file

void TrackFileWriter::append(const TrackBatch& b)
{
   Impl& m = *fImpl;
   if (m.failed) throw IoError("cannot write " + m.output.temp_path() + ": an earlier write failed");
   if (!m.file) throw std::logic_error("TrackFileWriter::append after commit");
   check_batch(b, m.first + m.tracks_written);
   try {
      const auto& pc = point_double_columns();
      for (std::size_t c = 0; c < pc.size(); ++c) m.points[c].append((b.*pc[c].member).data(), b.points());
      std::vector<std::uint64_t> off(b.offsets.begin() + 1, b.offsets.end());
      for (auto& o : off) o += m.points_written;
      m.offsets.append(off.data(), off.size());
      m.index.append(b.index.data(), b.tracks());
      m.species.append(b.species.data(), b.tracks());
      const auto& tc = track_double_columns();
      for (std::size_t c = 0; c < tc.size(); ++c) m.tracks[c].append((b.*tc[c].member).data(), b.tracks());
   } catch (...) {
      m.failed = true;
      throw;
   }
   m.tracks_written += b.tracks();
   m.points_written += b.points();
}

void TrackFileWriter::commit()
{
   Impl& m = *fImpl;
   if (m.failed) throw IoError("cannot write " + m.output.temp_path() + ": an earlier write failed");
   if (!m.file) throw std::logic_error("TrackFileWriter::commit twice");
   try {
      write_sample_totals(m.file.get(), m.tracks_written, m.points_written);
      for (auto* c : {&m.offsets, &m.index, &m.species}) c->id.close("cannot write dataset " + c->name);
      for (auto& c : m.points) c.id.close("cannot write dataset " + c.name);
      for (auto& c : m.tracks) c.id.close("cannot write dataset " + c.name);
      // Closing flushes the chunk caches: the last writes happen here.
      check_status(H5Fflush(m.file.get(), H5F_SCOPE_LOCAL), "cannot write " + m.output.temp_path());
      m.file.close("cannot write " + m.output.temp_path());
   } catch (...) {
      m.failed = true;
      throw;
   }
   m.output.commit();
}

std::uint64_t TrackFileWriter::tracks_written() const { return fImpl->tracks_written; }
std::uint64_t TrackFileWriter::points_written() const { return fImpl->points_written; }
const std::string& TrackFileWriter::temp_path() const { return fImpl->output.temp_path(); }

} // namespace Tesrak::io
