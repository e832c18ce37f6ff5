#ifndef TESRAK_IO_CHUNKEDOUTPUT_H
#define TESRAK_IO_CHUNKEDOUTPUT_H

// What the writer and the merge share of making a track file: the file, its
// datasets with their filter pipeline, and the stored bytes of a chunk, so
// that a merged file is laid out as one that was written in one run.

#include <hdf5.h>

#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include "io/Hdf5Handle.h"
#include "io/TrackFile.h"

namespace Tesrak::io {

// Throws std::invalid_argument, naming `who`, for settings or a format
// version that no track file can be written with.
void check_output_settings(const char* who, const WriterSettings& s, int format_version);

// Creates `path` (which must not exist) in the 1.10 file format; with
// `direct_writes`, through the driver of DirectWriteDriver.h (the same file).
Hid create_track_file(const std::string& path, bool direct_writes = false);

// Asks the kernel, on a thread of its own, to start writing to disk the
// data of a file written so far, so that the final sync before the rename
// waits for the last pages only instead of the whole file's (hundreds of ms
// a GB), and the writing thread does not wait for the request (several ms
// each). A hint: where the file is not on HDF5's default POSIX driver, or
// the kernel cannot, nothing happens. finish() (or the destructor) waits
// for the request in flight: call it before the file is closed.
class Writeback {
public:
   Writeback() = default;
   Writeback(const Writeback&) = delete;
   Writeback& operator=(const Writeback&) = delete;
   ~Writeback() { finish(); }
   // Starts a request unless one is still in flight.
   void start(hid_t file) noexcept;
   void finish() noexcept;

private:
   std::future<void> fInFlight;
};

// One extensible, chunked 1-D dataset of the file and its filters:
// shuffle and deflate at `level` when level > 0, then Fletcher32.
struct OutputDataset {
   Hid id;
   std::string name;
   std::size_t value_size = 0;
   std::uint64_t chunk = 0; // values per chunk
   unsigned level = 0;
   std::size_t chunk_bytes() const { return chunk * value_size; }
};

// `file_type` an H5T_* little-endian type of value_size bytes.
OutputDataset create_output_dataset(hid_t file, const char* name, const char* units, hid_t file_type,
                                    std::size_t value_size, std::uint64_t chunk, unsigned level);

// The stored bytes (what H5Dwrite_chunk takes) of one whole chunk of values
// of dataset d, as the writer makes them; `last_padded` for the last chunk
// of a dataset, zero-padded, whose padding compresses to nothing only when
// every byte plane is deflated. `scratch` and `out` are reused.
// Bytes: std::vector<unsigned char> or UnsharedBytes (ChunkEncoder.h).
template <class Bytes>
void encode_stored_chunk(const OutputDataset& d, const unsigned char* values, bool last_padded, Bytes& scratch,
                         Bytes& out);

// Whether chunks stored by the filter pipeline of `dcpl` with `chunk`
// values each are those an OutputDataset of `level` and `chunk` stores
// (so that they can be copied as they are), and whether they are shuffled
// and deflated at all (so that decode_chunk can read them): `known` is
// false for any other pipeline.
struct StoredLayout {
   bool known = false;    // Fletcher32 alone, or shuffle, deflate, Fletcher32
   bool deflated = false; // shuffle and deflate
   unsigned level = 0;    // of deflate
   std::uint64_t chunk = 0;
};
StoredLayout stored_layout(hid_t dcpl);

} // namespace Tesrak::io

#endif
