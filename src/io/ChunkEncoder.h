#ifndef TESRAK_IO_CHUNKENCODER_H
#define TESRAK_IO_CHUNKENCODER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tesrak::io {

// Memory mapped on its own (whole pages) and left out of any child the
// process forks: a process that forks while its threads rewrite large
// buffers (the merge forks the check of each shard as it comes) would
// otherwise copy every page of them on its next write, each copy a flush
// of the other threads' TLBs. The child never sees these buffers.
void* map_unshared(std::size_t n);
void unmap_unshared(void* p, std::size_t n) noexcept;

template <class T>
struct UnsharedAllocator {
   using value_type = T;
   UnsharedAllocator() = default;
   template <class U>
   UnsharedAllocator(const UnsharedAllocator<U>&) noexcept
   {
   }
   T* allocate(std::size_t n) { return static_cast<T*>(map_unshared(n * sizeof(T))); }
   void deallocate(T* p, std::size_t n) noexcept { unmap_unshared(p, n * sizeof(T)); }
   template <class U>
   bool operator==(const UnsharedAllocator<U>&) const noexcept
   {
      return true;
   }
   template <class U>
   bool operator!=(const UnsharedAllocator<U>&) const noexcept
   {
      return false;
   }
};

// Buffers of chunks that are kept and reused (each of many pages).
using UnsharedBytes = std::vector<unsigned char, UnsharedAllocator<unsigned char>>;

// Encodes one chunk as HDF5's shuffle and deflate filters would, so that
// chunks can be compressed on many threads and written directly: the bytes
// of the values are regrouped by significance (all first bytes, then all
// second bytes, ...) and the result is one zlib stream, which any HDF5
// reader (h5py included) inflates and unshuffles.
//
// With `fast`, the six low-order byte planes of 8-byte values (mantissa
// bits that are mostly noise to a compressor) are stored as they are, but
// for those above the highest one that looks like noise (most of its bytes
// differ from the one before), and the others
// (sign, exponent, leading mantissa bits) are compressed by run-length
// deflate: about 5 % larger than full deflate of every plane, at several
// times the speed. Both are written by this encoder itself (deflate's
// stored blocks, and a Huffman code of its own for the matches of
// distance 1 and the literals of each plane), not by zlib. Otherwise every
// plane is deflated by zlib at `level`, to zlib's own bytes.
// `scratch` and `out` keep their memory from call to call: large buffers
// allocated anew for every chunk cost more in page faults than the copying.
// Bytes: std::vector<unsigned char> or UnsharedBytes.
template <class Bytes>
void encode_chunk(const void* values, std::size_t count, std::size_t value_size, int level, bool fast, Bytes& scratch,
                  Bytes& out);

// The most bytes encode_chunk and append_fletcher32 make of a chunk of
// `bytes` bytes: the room its output buffer is given once.
std::size_t stored_chunk_bound(std::size_t bytes);

// The inverse of encode_chunk (with `deflated`) or of storing the values
// as they are, followed by append_fletcher32 in both cases: checks the
// checksum of the n stored bytes, inflates them to exactly count values of
// value_size bytes and unshuffles them into `values`. The stream is
// inflated here where its Huffman codes are complete (those of this
// encoder and of zlib), by zlib otherwise. Returns false, with
// `values` unspecified, for any mismatch (checksum, stream, length): the
// caller then reads the chunk through HDF5, which reports the damage.
// `check_stream` checks the zlib stream's own Adler-32 as well, as HDF5's
// reader will: needed for stored bytes that are copied on, not for those
// whose values are encoded anew (the Fletcher32 checksum covers them).
template <class Bytes>
bool decode_chunk(const unsigned char* stored, std::size_t n, std::size_t count, std::size_t value_size, bool deflated,
                  Bytes& scratch, unsigned char* values, bool check_stream = true);

// The Adler-32 checksum of zlib's wrapper over n bytes (zlib's adler32()).
std::uint32_t adler32_checksum(const unsigned char* data, std::size_t n);

// Whether the last 4 of the n stored bytes are the Fletcher32 checksum of
// the others (the first check decode_chunk makes).
bool stored_checksum_holds(const unsigned char* stored, std::size_t n);

// Appends the checksum of HDF5's Fletcher32 filter over the bytes of `out`
// (the filter's last stage: the checksum of what the earlier filters made,
// little-endian), so that a reader detects a damaged chunk.
template <class Bytes>
void append_fletcher32(Bytes& out);
// The checksum itself, as HDF5 computes it: sums of the big-endian 16-bit
// words (a last odd byte as a high byte), each folded to 16 bits.
std::uint32_t fletcher32(const unsigned char* data, std::size_t n);

} // namespace Tesrak::io

#endif
