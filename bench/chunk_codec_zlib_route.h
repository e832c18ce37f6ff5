#ifndef TESRAK_BENCH_CHUNK_CODEC_ZLIB_ROUTE_H
#define TESRAK_BENCH_CHUNK_CODEC_ZLIB_ROUTE_H

// The chunk codec as it was before the stored byte planes were written by
// the io layer itself: scalar shuffles, the noisy planes passed through
// zlib's level 0 (copied into its window and out again), then
// deflateParams to run-length deflate for the rest; on the way back the
// whole stream through inflate and a scalar unshuffle. Kept for
// BM_EncodeChunk and BM_DecodeChunk, which time the codec against it in
// one run; the checksums are the library's, so that only the codec
// differs.

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "io/ChunkEncoder.h"

namespace zlib_route {

inline void deflate_step(z_stream& z, const unsigned char* in, std::size_t n, int flush,
                         std::vector<unsigned char>& out)
{
   z.next_in = const_cast<unsigned char*>(in);
   z.avail_in = static_cast<uInt>(n);
   for (;;) {
      z.next_out = out.data() + 2 + z.total_out;
      z.avail_out = static_cast<uInt>(out.size() - 2 - z.total_out);
      const int rc = deflate(&z, flush);
      if (rc == Z_STREAM_END) return;
      if (rc != Z_OK && rc != Z_BUF_ERROR) throw std::runtime_error("deflate failed");
      if (z.avail_in == 0 && z.avail_out != 0 && flush != Z_FINISH) return;
      if (z.avail_out == 0) out.resize(out.size() + 65536);
   }
}

inline bool repetitive(const unsigned char* p, std::size_t n)
{
   std::size_t repeats = 0;
   for (std::size_t i = 1; i < n; ++i) repeats += p[i] == p[i - 1];
   return 2 * repeats > n;
}

// Level 1 with `fast` of 8-byte values only: the route the track files'
// default takes.
inline void encode_chunk(const void* values, std::size_t count, std::vector<unsigned char>& shuffled,
                         std::vector<unsigned char>& out)
{
   const auto* in = static_cast<const unsigned char*>(values);
   const std::size_t bytes = count * 8;
   shuffled.resize(bytes);
   unsigned char* planes[8];
   for (std::size_t b = 0; b < 8; ++b) planes[b] = shuffled.data() + b * count;
   for (std::size_t i = 0; i < count; ++i) {
      std::uint64_t v;
      std::memcpy(&v, in + 8 * i, 8);
      for (std::size_t b = 0; b < 8; ++b) planes[b][i] = static_cast<unsigned char>(v >> (8 * b));
   }
   z_stream z{};
   if (deflateInit2(&z, 0, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("init");
   out.resize(Tesrak::io::stored_chunk_bound(bytes));
   std::size_t noisy = 6;
   while (noisy > 0 && repetitive(shuffled.data() + (noisy - 1) * count, count)) --noisy;
   const std::size_t stored = noisy * count;
   deflate_step(z, shuffled.data(), stored, Z_NO_FLUSH, out);
   for (int attempt = 0;; ++attempt) {
      if (out.size() - 2 - z.total_out < 64 || attempt > 16) out.resize(out.size() + 65536);
      z.next_out = out.data() + 2 + z.total_out;
      z.avail_out = static_cast<uInt>(out.size() - 2 - z.total_out);
      const int rc = deflateParams(&z, 1, Z_RLE);
      if (rc == Z_OK) break;
      if (rc != Z_BUF_ERROR) throw std::runtime_error("deflateParams failed");
   }
   deflate_step(z, shuffled.data() + stored, bytes - stored, Z_FINISH, out);
   const std::size_t end = 2 + z.total_out;
   deflateEnd(&z);
   out[0] = 0x78;
   out[1] = 0x01;
   out.resize(end + 4);
   const std::uint32_t sum = Tesrak::io::adler32_checksum(shuffled.data(), bytes);
   for (int b = 0; b < 4; ++b) out[end + static_cast<std::size_t>(b)] = static_cast<unsigned char>(sum >> (24 - 8 * b));
   Tesrak::io::append_fletcher32(out);
}

inline bool decode_chunk(const unsigned char* stored, std::size_t n, std::size_t count,
                         std::vector<unsigned char>& scratch, unsigned char* values)
{
   if (!Tesrak::io::stored_checksum_holds(stored, n)) return false;
   const std::size_t body = n - 4, bytes = count * 8;
   scratch.resize(bytes);
   z_stream z{};
   if (inflateInit2(&z, -15) != Z_OK) return false;
   z.next_in = const_cast<unsigned char*>(stored + 2);
   z.avail_in = static_cast<uInt>(body - 2);
   z.next_out = scratch.data();
   z.avail_out = static_cast<uInt>(bytes);
   const int rc = inflate(&z, Z_FINISH);
   const bool whole = rc == Z_STREAM_END && z.total_out == bytes && z.avail_in == 4u;
   inflateEnd(&z);
   if (!whole) return false;
   const unsigned char* t = stored + body - 4;
   const std::uint32_t trailer = static_cast<std::uint32_t>(t[0]) << 24 | static_cast<std::uint32_t>(t[1]) << 16 |
                                 static_cast<std::uint32_t>(t[2]) << 8 | t[3];
   if (Tesrak::io::adler32_checksum(scratch.data(), bytes) != trailer) return false;
   const unsigned char* planes[8];
   for (std::size_t b = 0; b < 8; ++b) planes[b] = scratch.data() + b * count;
   for (std::size_t i = 0; i < count; ++i) {
      std::uint64_t v = 0;
      for (std::size_t b = 0; b < 8; ++b) v |= static_cast<std::uint64_t>(planes[b][i]) << (8 * b);
      std::memcpy(values + 8 * i, &v, 8);
   }
   return true;
}

} // namespace zlib_route

#endif
