#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <set>
#include <string>

#include "io/Columns.h"
#include "io/Hdf5Handle.h"
#include "io/SampleAttributes.h"
#include "io/TrackFile.h"

namespace Tesrak::io {

namespace {

// A file is read only as the writer lays it out: whatever else a file may
// hold (links to other files, external or virtual storage, filters of
// plug-ins) is refused before any value is read, so that nothing outside
// the file given lands in a merge.
constexpr hsize_t kMaxChunkValues = hsize_t{1} << 22; // the writer's are 2^13 and 2^15
// Deflate makes at most about 1032 bytes of 1 (its longest match, 258
// bytes, in under 2 bits); with the chunk's checksum and headers, stored
// data of fewer bytes than values / kMaxInflation cannot be real.
constexpr double kMaxInflation = 1100;
constexpr hsize_t kSliceValues = hsize_t{1} << 16; // values read at a time by verify()
constexpr hsize_t kMaxRootObjects = 64;

std::uint64_t file_size(const std::string& path)
{
   struct stat st {};
   if (::stat(path.c_str(), &st) != 0) throw IoError(path + ": missing or unreadable");
   if (!S_ISREG(st.st_mode)) throw IoError(path + ": not a regular file");
   return static_cast<std::uint64_t>(st.st_size);
}

// Whether the dataset's filters are only those the writer may set.
bool written_filters(hid_t dcpl, bool& compressed)
{
   const int n = H5Pget_nfilters(dcpl);
   if (n < 0 || n > 3) return false;
   compressed = false;
   for (int k = 0; k < n; ++k) {
      unsigned flags = 0, config = 0;
      std::size_t nvalues = 0;
      const H5Z_filter_t id = H5Pget_filter2(dcpl, static_cast<unsigned>(k), &flags, &nvalues, nullptr, 0, nullptr, &config);
      if (id == H5Z_FILTER_DEFLATE)
         compressed = true;
      else if (id != H5Z_FILTER_SHUFFLE && id != H5Z_FILTER_FLETCHER32)
         return false;
   }
   return true;
}

// Checks that the stored bytes of dataset `d` (chunked or contiguous, of
// `values` values of `value_size` bytes) are all there and inside the file.
void check_storage(hid_t d, hid_t dcpl, const std::string& what, hsize_t values, std::size_t value_size,
                   std::uint64_t on_disk)
{
   const double bytes = static_cast<double>(values) * static_cast<double>(value_size);
   const auto stored = static_cast<double>(H5Dget_storage_size(d));
   if (stored > static_cast<double>(on_disk)) throw IoError(what + " claims more bytes than the file has");
   const H5D_layout_t layout = H5Pget_layout(dcpl);
   if (layout == H5D_CONTIGUOUS) {
      if (H5Pget_external_count(dcpl) != 0) throw IoError(what + " is stored in another file");
      if (values == 0) return;
      const haddr_t at = H5Dget_offset(d);
      if (stored != bytes || at == HADDR_UNDEF || static_cast<double>(at) + bytes > static_cast<double>(on_disk))
         throw IoError(what + " is not wholly stored in the file");
      return;
   }
   if (layout != H5D_CHUNKED) throw IoError(what + " is not stored as the writer stores it (virtual or compact)");
   hsize_t chunk = 0;
   if (H5Pget_chunk(dcpl, 1, &chunk) != 1 || chunk == 0 || chunk > kMaxChunkValues)
      throw IoError(what + " has chunks of a size the writer never makes");
   bool compressed = false;
   if (!written_filters(dcpl, compressed)) throw IoError(what + " has filters the writer never sets");
   if (values == 0) return;
   hsize_t chunks = 0;
   Hid space = space_handle(H5Dget_space(d), what);
   check_status(H5Dget_num_chunks(d, space.get(), &chunks), what);
   if (chunks != (values + chunk - 1) / chunk) throw IoError(what + " lacks chunks of its values");
   if (stored * (compressed ? kMaxInflation : 1) < bytes)
      throw IoError(what + " has fewer stored bytes than its values can be made of");
}

template <class T>
Hid open_column(hid_t file, const std::string& path, const std::string& name, std::uint64_t expected_size,
                std::uint64_t on_disk)
{
   const std::string what = path + ": dataset " + name;
   if (H5Lexists(file, name.c_str(), H5P_DEFAULT) <= 0) throw IoError(what + " is missing");
   H5L_info_t link{};
   check_status(H5Lget_info(file, name.c_str(), &link, H5P_DEFAULT), what);
   if (link.type != H5L_TYPE_HARD) throw IoError(what + " is a link, not a dataset of the file");
   Hid d = dataset_handle(H5Dopen2(file, name.c_str(), H5P_DEFAULT), "cannot open " + what);
   Hid t = type_handle(H5Dget_type(d.get()), what);
   Hid s = space_handle(H5Dget_space(d.get()), what);
   if (H5Tequal(t.get(), ColumnTypes<T>::file()) <= 0 || H5Sget_simple_extent_type(s.get()) != H5S_SIMPLE ||
       H5Sget_simple_extent_ndims(s.get()) != 1)
      throw IoError(what + " is not a 1-D column of the expected type");
   hsize_t size = 0;
   H5Sget_simple_extent_dims(s.get(), &size, nullptr);
   if (size != expected_size)
      throw IoError(what + " has " + std::to_string(size) + " values, expected " + std::to_string(expected_size));
   Hid dcpl = plist_handle(H5Dget_create_plist(d.get()), what);
   check_storage(d.get(), dcpl.get(), what, size, sizeof(T), on_disk);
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

// Calls check(begin, values) for the values of dataset d, a slice at a time.
template <class T, class Check>
void for_each_slice(hid_t d, const std::string& what, std::uint64_t size, Check&& check)
{
   std::vector<T> slice;
   for (std::uint64_t begin = 0; begin < size; begin += kSliceValues) {
      read_range(d, what, begin, std::min<std::uint64_t>(kSliceValues, size - begin), slice);
      check(begin, slice);
   }
}

// The names the root of a file of format `version` holds.
std::set<std::string> dataset_names(int version)
{
   std::set<std::string> names{"offsets"};
   for_each_point_dataset(version, [&](const ColumnInfo& c, auto) { names.insert(c.name); });
   for_each_track_dataset(version, [&](const ColumnInfo& c, auto) { names.insert(c.name); });
   return names;
}

void check_root_holds_only(hid_t file, const std::string& path, const std::set<std::string>& names)
{
   H5G_info_t g{};
   check_status(H5Gget_info(file, &g), "cannot read the root of " + path);
   if (g.nlinks > kMaxRootObjects) throw IoError(path + ": the root holds " + std::to_string(g.nlinks) + " objects");
   for (hsize_t k = 0; k < g.nlinks; ++k) {
      char name[256] = {};
      const ssize_t n = H5Lget_name_by_idx(file, ".", H5_INDEX_NAME, H5_ITER_INC, k, name, sizeof name, H5P_DEFAULT);
      if (n < 0) throw_hdf5_error("cannot read the root of " + path);
      if (static_cast<std::size_t>(n) >= sizeof name || !names.count(name))
         throw IoError(path + ": the root holds " + std::string(name) + ", which is not a dataset of the format");
   }
}

} // namespace

struct TrackFileReader::Impl {
   std::string path;
   Hid file;
   SampleInfo info;
   std::vector<Hid> points, tracks; // in file order (for_each_point_dataset, for_each_track_dataset)
   Hid offsets;
};

TrackFileReader::TrackFileReader(const std::string& path) : fImpl(std::make_unique<Impl>())
{
   silence_hdf5_errors();
   Impl& m = *fImpl;
   m.path = path;
   // Refused before opening: a FIFO or a device would block the open, or
   // feed it endless bytes.
   const std::uint64_t on_disk = file_size(path);
   if (H5Fis_hdf5(path.c_str()) <= 0) throw IoError(path + ": unreadable or not an HDF5 file");
   m.file = file_handle(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), "cannot open " + path);
   const hid_t f = m.file.get();
   try {
      m.info = read_sample_attributes(f);
   } catch (const IoError& e) {
      throw IoError(path + ": " + e.what());
   }
   const std::uint64_t n = m.info.tracks, p = m.info.points;
   const int version = m.info.format_version;
   check_root_holds_only(f, path, dataset_names(version));
   for_each_point_dataset(version, [&](const ColumnInfo& c, auto member) {
      m.points.push_back(open_column<column_value_t<decltype(member)>>(f, path, c.name, p, on_disk));
   });
   for_each_track_dataset(version, [&](const ColumnInfo& c, auto member) {
      m.tracks.push_back(open_column<column_value_t<decltype(member)>>(f, path, c.name, n, on_disk));
   });
   if (n == UINT64_MAX) throw IoError(path + ": attribute tracks is out of range");
   m.offsets = open_column<std::uint64_t>(f, path, "offsets", n + 1, on_disk);
}

TrackFileReader::~TrackFileReader() = default;

const SampleInfo& TrackFileReader::info() const { return fImpl->info; }

void TrackFileReader::verify() const
{
   const Impl& m = *fImpl;
   const SampleInfo& info = m.info;
   const int version = info.format_version;
   const std::string at = m.path + ": dataset ";
   std::uint64_t last = 0;
   for_each_slice<std::uint64_t>(m.offsets.get(), at + "offsets", info.tracks + 1, [&](std::uint64_t begin, const auto& v) {
      if (begin == 0 && v.front() != 0) throw IoError(at + "offsets does not start from 0");
      for (std::size_t j = 0; j < v.size(); ++j) {
         if (v[j] < last) throw IoError(at + "offsets decreases at track " + std::to_string(begin + j - 1));
         last = v[j];
      }
   });
   if (last != info.points) throw IoError(at + "offsets does not end at the number of points");
   std::size_t k = 0;
   for_each_point_dataset(version, [&](const ColumnInfo& c, auto member) {
      using T = column_value_t<decltype(member)>;
      for_each_slice<T>(m.points[k++].get(), at + c.name, info.points, [](std::uint64_t, const auto&) {});
   });
   // From version 3 the tracks are trees: a primary (track_id 0) of the
   // sample's next index and the run's species, then its delta rays of its
   // index. track_id is read a slice at a time beside the other columns.
   hid_t track_ids = -1;
   {
      std::size_t t = 0;
      for_each_track_dataset(version, [&](const ColumnInfo& c, auto) {
         if (std::string(c.name) == "track_id") track_ids = m.tracks[t].get();
         ++t;
      });
   }
   if (track_ids >= 0) {
      std::uint64_t primaries = 0;
      for_each_slice<int>(track_ids, at + "track_id", info.tracks, [&](std::uint64_t begin, const auto& v) {
         for (std::size_t j = 0; j < v.size(); ++j) {
            if (v[j] < 0 || (begin + j == 0 && v[j] != 0))
               throw IoError(at + "track_id holds " + std::to_string(v[j]) + " at track " + std::to_string(begin + j));
            if (v[j] == 0) ++primaries;
         }
      });
      if (primaries != info.primaries) throw IoError(at + "track_id does not hold the attribute primaries' primaries");
   }
   // The track_id of the slice a check is at, and the primaries before it.
   std::vector<int> ids;
   std::uint64_t primaries_before = 0;
   const auto ids_of = [&](std::uint64_t begin, std::size_t n) {
      if (track_ids < 0) return;
      if (begin == 0) primaries_before = 0;
      else
         for (const int id : ids) primaries_before += id == 0;
      read_range(track_ids, "cannot read " + m.path, begin, n, ids);
   };
   k = 0;
   for_each_track_dataset(version, [&](const ColumnInfo& c, auto member) {
      using T = column_value_t<decltype(member)>;
      const std::string name = c.name;
      for_each_slice<T>(m.tracks[k++].get(), at + name, info.tracks, [&](std::uint64_t begin, const auto& v) {
         const bool trees = track_ids >= 0 && (name == "index" || name == "species");
         if (trees) ids_of(begin, v.size());
         std::uint64_t primaries = primaries_before; // up to and including row j
         for (std::size_t j = 0; j < v.size(); ++j) {
            const bool primary = !trees || ids[j] == 0;
            if (primary) ++primaries;
            const std::uint64_t expected = !trees ? info.first + begin + j : info.first + primaries - 1;
            if constexpr (std::is_same_v<decltype(member), std::vector<std::uint64_t> TrackBatch::*>) {
               if (member == &TrackBatch::index && v[j] != expected)
                  throw IoError(at + "index holds " + std::to_string(v[j]) + " at track " + std::to_string(begin + j) +
                                ", not the sample's index " + std::to_string(expected));
            } else if constexpr (std::is_same_v<decltype(member), std::vector<int> TrackBatch::*>) {
               if (member == &TrackBatch::species && primary && v[j] != info.options.species)
                  throw IoError(at + "species holds " + std::to_string(v[j]) + " at track " +
                                std::to_string(begin + j) + ", not the attribute species of the run");
            }
         }
      });
   });
}

TrackBatch TrackFileReader::read(std::uint64_t begin, std::uint64_t n) const
{
   const Impl& m = *fImpl;
   if (begin > m.info.tracks || n > m.info.tracks - begin)
      throw std::out_of_range("TrackFileReader::read: tracks " + std::to_string(begin) + " + " + std::to_string(n) +
                              " beyond the " + std::to_string(m.info.tracks) + " of " + m.path);
   TrackBatch b;
   const std::string what = "cannot read " + m.path;
   read_range(m.offsets.get(), what, begin, n + 1, b.offsets);
   // Checked again where they are used: the sizes of the point ranges come
   // from them.
   for (std::size_t j = 0; j < n; ++j)
      if (b.offsets[j + 1] < b.offsets[j] || b.offsets[j + 1] > m.info.points)
         throw IoError(m.path + ": dataset offsets decreases or passes the points at track " + std::to_string(begin + j));
   const std::uint64_t p0 = b.offsets.front(), np = b.offsets.back() - p0;
   if (p0 > m.info.points) throw IoError(m.path + ": dataset offsets passes the points at track " + std::to_string(begin));
   const int version = m.info.format_version;
   std::size_t k = 0;
   for_each_point_dataset(version,
                          [&](const ColumnInfo&, auto member) { read_range(m.points[k++].get(), what, p0, np, b.*member); });
   k = 0;
   for_each_track_dataset(version,
                          [&](const ColumnInfo&, auto member) { read_range(m.tracks[k++].get(), what, begin, n, b.*member); });
   for (auto& o : b.offsets) o -= p0;
   if (version < 3) { // every track a primary; the energy radiated not recorded
      b.track_id.assign(b.tracks(), 0);
      b.parent_id.assign(b.tracks(), -1);
      b.radiated.assign(b.tracks(), std::numeric_limits<double>::quiet_NaN());
   }
   return b;
}

} // namespace Tesrak::io

namespace Tesrak::io {

void TrackFileReader::read_into(std::uint64_t begin, std::uint64_t n,
                                const std::function<bool(const ColumnInfo&)>& wanted, TrackBatch& out) const
{
   const Impl& m = *fImpl;
   if (begin > m.info.tracks || n > m.info.tracks - begin)
      throw std::out_of_range("TrackFileReader::read: tracks " + std::to_string(begin) + " + " + std::to_string(n) +
                              " beyond the " + std::to_string(m.info.tracks) + " of " + m.path);
   // Emptied first, so that an error leaves no mixture of two ranges; the
   // capacity stays for the next range.
   const auto empty = [&] {
      for_each_column([&](const ColumnInfo&, auto member) { (out.*member).clear(); });
      out.offsets.assign(1, 0);
   };
   empty();
   try {
      const std::string what = "cannot read " + m.path;
      read_range(m.offsets.get(), what, begin, n + 1, out.offsets);
      for (std::size_t j = 0; j < n; ++j)
         if (out.offsets[j + 1] < out.offsets[j] || out.offsets[j + 1] > m.info.points)
            throw IoError(m.path + ": dataset offsets decreases or passes the points at track " +
                          std::to_string(begin + j));
      const std::uint64_t p0 = out.offsets.front(), np = out.offsets.back() - p0;
      if (p0 > m.info.points)
         throw IoError(m.path + ": dataset offsets passes the points at track " + std::to_string(begin));
      const int version = m.info.format_version;
      std::size_t k = 0;
      for_each_point_dataset(version, [&](const ColumnInfo& c, auto member) {
         const hid_t d = m.points[k++].get();
         if (wanted(c)) read_range(d, what, p0, np, out.*member);
      });
      k = 0;
      for_each_track_dataset(version, [&](const ColumnInfo& c, auto member) {
         const hid_t d = m.tracks[k++].get();
         if (wanted(c)) read_range(d, what, begin, n, out.*member);
      });
      for (auto& o : out.offsets) o -= p0;
   } catch (...) {
      empty();
      throw;
   }
}

} // namespace Tesrak::io
