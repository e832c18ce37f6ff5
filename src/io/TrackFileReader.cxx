#include <string>

#include "io/Columns.h"
#include "io/Hdf5Handle.h"
#include "io/SampleAttributes.h"
#include "io/TrackFile.h"

namespace Tesrak::io {

namespace {

Hid open_column(hid_t file, const std::string& path, const std::string& name, H5T_class_t expected_class,
                std::uint64_t expected_size)
{
   const std::string what = path + ": dataset " + name;
   if (H5Lexists(file, name.c_str(), H5P_DEFAULT) <= 0) throw IoError(what + " is missing");
   Hid d = dataset_handle(H5Dopen2(file, name.c_str(), H5P_DEFAULT), "cannot open " + what);
   Hid t = type_handle(H5Dget_type(d.get()), what);
   Hid s = space_handle(H5Dget_space(d.get()), what);
   hsize_t size = 0;
   if (H5Tget_class(t.get()) != expected_class || H5Sget_simple_extent_ndims(s.get()) != 1)
      throw IoError(what + " is not a 1-D column of the expected type");
   H5Sget_simple_extent_dims(s.get(), &size, nullptr);
   if (size != expected_size)
      throw IoError(what + " has " + std::to_string(size) + " values, expected " + std::to_string(expected_size));
   return d;
}

template <class T>
void read_range(hid_t d, const std::string& what, std::uint64_t begin, std::uint64_t n, std::vector<T>& out)
{
   out.resize(n);
   if (n == 0) return;
   const hsize_t start = begin, count = n;
   Hid file_space = space_handle(H5Dget_space(d), what);
   check_status(H5Sselect_hyperslab(file_space.get(), H5S_SELECT_SET, &start, nullptr, &count, nullptr), what);
   Hid mem_space = space_handle(H5Screate_simple(1, &count, nullptr), what);
   check_status(H5Dread(d, ColumnTypes<T>::memory(), mem_space.get(), file_space.get(), H5P_DEFAULT, out.data()), what);
}

} // namespace

struct TrackFileReader::Impl {
   std::string path;
   Hid file;
   SampleInfo info;
   std::vector<Hid> points, tracks; // in file order (for_each_point_dataset, for_each_track_dataset)
   std::vector<std::uint64_t> offsets;
};

TrackFileReader::TrackFileReader(const std::string& path) : fImpl(std::make_unique<Impl>())
{
   silence_hdf5_errors();
   Impl& m = *fImpl;
   m.path = path;
   if (H5Fis_hdf5(path.c_str()) <= 0) throw IoError(path + ": missing, unreadable or not an HDF5 file");
   m.file = file_handle(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), "cannot open " + path);
   const hid_t f = m.file.get();
   try {
      m.info = read_sample_attributes(f);
   } catch (const IoError& e) {
      throw IoError(path + ": " + e.what());
   }
   const std::uint64_t n = m.info.tracks, p = m.info.points;
   const int version = m.info.format_version;
   for_each_point_dataset(version, [&](const ColumnInfo& c, auto member) {
      m.points.push_back(open_column(f, path, c.name, ColumnTypes<column_value_t<decltype(member)>>::kind(), p));
   });
   for_each_track_dataset(version, [&](const ColumnInfo& c, auto member) {
      m.tracks.push_back(open_column(f, path, c.name, ColumnTypes<column_value_t<decltype(member)>>::kind(), n));
   });
   Hid off = open_column(f, path, "offsets", H5T_INTEGER, n + 1);
   read_range(off.get(), path + ": dataset offsets", 0, n + 1, m.offsets);
   if (m.offsets.front() != 0 || m.offsets.back() != p)
      throw IoError(path + ": dataset offsets does not run from 0 to the number of points");
   for (std::uint64_t j = 0; j < n; ++j)
      if (m.offsets[j + 1] < m.offsets[j]) throw IoError(path + ": dataset offsets decreases at track " + std::to_string(j));
}

TrackFileReader::~TrackFileReader() = default;

const SampleInfo& TrackFileReader::info() const { return fImpl->info; }

TrackBatch TrackFileReader::read(std::uint64_t begin, std::uint64_t n) const
{
   const Impl& m = *fImpl;
   if (begin > m.info.tracks || n > m.info.tracks - begin)
      throw std::out_of_range("TrackFileReader::read: tracks " + std::to_string(begin) + " + " + std::to_string(n) +
                              " beyond the " + std::to_string(m.info.tracks) + " of " + m.path);
   TrackBatch b;
   const std::uint64_t p0 = m.offsets[begin], np = m.offsets[begin + n] - p0;
   const std::string what = "cannot read " + m.path;
   const int version = m.info.format_version;
   std::size_t k = 0;
   for_each_point_dataset(version,
                          [&](const ColumnInfo&, auto member) { read_range(m.points[k++].get(), what, p0, np, b.*member); });
   k = 0;
   for_each_track_dataset(version,
                          [&](const ColumnInfo&, auto member) { read_range(m.tracks[k++].get(), what, begin, n, b.*member); });
   b.offsets.assign(m.offsets.begin() + begin, m.offsets.begin() + begin + n + 1);
   for (auto& o : b.offsets) o -= p0;
   return b;
}

} // namespace Tesrak::io
