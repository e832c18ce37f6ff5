#include "io/ChunkedOutput.h"

#include <fcntl.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "io/Attributes.h"
#include "io/ChunkEncoder.h"
#include "io/DirectWriteDriver.h"

namespace Tesrak::io {

void check_output_settings(const char* who, const WriterSettings& s, int format_version)
{
   const std::string name(who);
   if (s.deflate_level > 9) throw std::invalid_argument(name + ": deflate level above 9");
   if (s.point_chunk == 0 || s.track_chunk == 0) throw std::invalid_argument(name + ": chunk size 0");
   if (format_version < kFirstFormatVersion || format_version > kFormatVersion)
      throw std::invalid_argument(name + ": format version " + std::to_string(format_version) + " is not one of " +
                                  std::to_string(kFirstFormatVersion) + " to " + std::to_string(kFormatVersion));
}

Hid create_track_file(const std::string& path, bool direct_writes)
{
   const std::string what = "cannot create " + path;
   Hid fapl = plist_handle(H5Pcreate(H5P_FILE_ACCESS), what);
   if (direct_writes) use_direct_writes(fapl.get());
#if H5_VERSION_GE(1, 10, 7)
   // The temporary file is this process's alone; locks would only fail on
   // file systems without them (some NFS set-ups).
   check_status(H5Pset_file_locking(fapl.get(), false, true), what);
#endif
   // The 1.10 file format: its superblock, object headers and chunk indices
   // carry checksums, so that a reader detects damaged metadata instead of
   // following it (HDF5 1.10 and later, h5py built on them, read it).
   check_status(H5Pset_libver_bounds(fapl.get(), H5F_LIBVER_V110, H5F_LIBVER_LATEST), what);
   return file_handle(H5Fcreate(path.c_str(), H5F_ACC_EXCL, H5P_DEFAULT, fapl.get()), what);
}

void Writeback::start(hid_t file) noexcept
{
#ifdef SYNC_FILE_RANGE_WRITE
   if (fInFlight.valid() && fInFlight.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
   finish();
   Hid fapl(H5Fget_access_plist(file), H5Pclose);
   if (!fapl || H5Pget_driver(fapl.get()) != H5FD_SEC2) return;
   int* fd = nullptr;
   if (H5Fget_vfd_handle(file, fapl.get(), reinterpret_cast<void**>(&fd)) < 0 || !fd) return;
   try {
      fInFlight = std::async(std::launch::async, [fd = *fd] { ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); });
   } catch (...) { // no thread to spare: the final sync does it all
   }
#else
   (void)file;
#endif
}

void Writeback::finish() noexcept
{
   if (fInFlight.valid()) fInFlight.wait();
   fInFlight = {};
}

OutputDataset create_output_dataset(hid_t file, const char* name, const char* units, hid_t file_type,
                                    std::size_t value_size, std::uint64_t chunk, unsigned level)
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
   OutputDataset d;
   d.name = name;
   d.value_size = value_size;
   d.chunk = chunk;
   d.level = level;
   d.id = dataset_handle(H5Dcreate2(file, name, file_type, space.get(), H5P_DEFAULT, dcpl.get(), H5P_DEFAULT), what);
   write_attribute(d.id.get(), "units", std::string(units));
   return d;
}

template <class Bytes>
void encode_stored_chunk(const OutputDataset& d, const unsigned char* values, bool last_padded, Bytes& scratch,
                         Bytes& out)
{
   const std::size_t bytes = d.chunk_bytes();
   if (d.level == 0) {
      out.reserve(bytes + 4);
      out.assign(values, values + bytes);
   } else {
      encode_chunk(values, d.chunk, d.value_size, static_cast<int>(d.level), d.level == 1 && !last_padded, scratch,
                   out);
   }
   append_fletcher32(out);
}

template void encode_stored_chunk(const OutputDataset&, const unsigned char*, bool, std::vector<unsigned char>&,
                                  std::vector<unsigned char>&);
template void encode_stored_chunk(const OutputDataset&, const unsigned char*, bool, UnsharedBytes&, UnsharedBytes&);

StoredLayout stored_layout(hid_t dcpl)
{
   StoredLayout s;
   hsize_t chunk = 0;
   if (H5Pget_layout(dcpl) != H5D_CHUNKED || H5Pget_chunk(dcpl, 1, &chunk) != 1) return s;
   s.chunk = chunk;
   const int n = H5Pget_nfilters(dcpl);
   std::vector<H5Z_filter_t> ids;
   for (int k = 0; k < n; ++k) {
      unsigned flags = 0, values[4] = {};
      std::size_t nvalues = 4;
      const H5Z_filter_t id =
         H5Pget_filter2(dcpl, static_cast<unsigned>(k), &flags, &nvalues, values, 0, nullptr, nullptr);
      if (id == H5Z_FILTER_DEFLATE) {
         if (nvalues < 1) return s;
         s.level = values[0];
      }
      ids.push_back(id);
   }
   if (ids == std::vector<H5Z_filter_t>{H5Z_FILTER_FLETCHER32}) {
      s.known = true;
   } else if (ids == std::vector<H5Z_filter_t>{H5Z_FILTER_SHUFFLE, H5Z_FILTER_DEFLATE, H5Z_FILTER_FLETCHER32}) {
      s.known = s.deflated = true;
   }
   return s;
}

} // namespace Tesrak::io
