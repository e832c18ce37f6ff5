#ifndef TESRAK_BENCH_CHUNK_CODEC_ZLIB_ROUTE_H
#define TESRAK_BENCH_CHUNK_CODEC_ZLIB_ROUTE_H

// The chunk codec as it was before the stored byte planes were written by
// the io layer itself: scalar shuffles, the noisy planes passed through
// zlib's level 0 (copied into its window and out again), then
// deflateParams to run-length deflate for the rest; on the way back the
// whole stream through inflate and a scalar unshuffle; the checksums in
// SSE2. Kept for BM_EncodeChunk and BM_DecodeChunk, which time the codec
// against it in one run.

#include <zlib.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "io/ChunkEncoder.h" // stored_chunk_bound

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zlib_route {

inline std::uint32_t adler32_checksum(const unsigned char* data, std::size_t n)
{
   // Exact sums over blocks, reduced modulo 65521 once a block: over a
   // block of m bytes, the second sum gains the first times m plus each
   // byte times the number of prefixes holding it.
   std::uint64_t a = 1, b = 0;
#if defined(__SSE2__)
   // 16 bytes at a time: their sum (psadbw), and their weights within the
   // vector (16 .. 1, pmaddwd); the vectors before each one add their sum
   // 16 times per later vector.
   const __m128i zero = _mm_setzero_si128();
   const __m128i w_lo = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9), w_hi = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
   while (n >= 16) {
      const std::size_t vectors = std::min<std::size_t>(n / 16, 256); // 32-bit weighted sums do not overflow
      __m128i s1 = zero, before = zero, weighted = zero;
      for (std::size_t t = 0; t < vectors; ++t) {
         const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * t));
         before = _mm_add_epi64(before, s1);
         s1 = _mm_add_epi64(s1, _mm_sad_epu8(x, zero));
         weighted = _mm_add_epi32(weighted, _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(x, zero), w_lo),
                                                          _mm_madd_epi16(_mm_unpackhi_epi8(x, zero), w_hi)));
      }
      alignas(16) std::uint64_t sums[2], befores[2];
      alignas(16) std::uint32_t weights[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(sums), s1);
      _mm_store_si128(reinterpret_cast<__m128i*>(befores), before);
      _mm_store_si128(reinterpret_cast<__m128i*>(weights), weighted);
      const std::uint64_t m = 16 * vectors;
      const std::uint64_t w = std::uint64_t{weights[0]} + weights[1] + weights[2] + weights[3];
      b = (b + m * a + 16 * (befores[0] + befores[1]) + w) % 65521;
      a = (a + sums[0] + sums[1]) % 65521;
      data += m;
      n -= m;
   }
#endif
   constexpr std::size_t kBlock = 4096; // 255 * 4096 * 4097 / 2 < 2^32
   while (n > 0) {
      const std::size_t m = std::min(n, kBlock);
      std::uint32_t s1 = 0, s2 = 0;
      for (std::size_t i = 0; i < m; ++i) {
         s1 += data[i];
         s2 += static_cast<std::uint32_t>(m - i) * data[i];
      }
      b = (b + m * a + s2) % 65521;
      a = (a + s1) % 65521;
      data += m;
      n -= m;
   }
   return static_cast<std::uint32_t>(b << 16 | a);
}

inline std::uint32_t fletcher32(const unsigned char* data, std::size_t n)
{
   // HDF5 folds its two sums to 16 bits as it goes ((x & 0xffff) + (x >> 16)),
   // which keeps each sum's residue modulo 65535 and keeps it nonzero as long
   // as the exact sum is: its result is the residue, written 65535 rather
   // than 0 for a nonzero multiple of 65535, and 0 only for data of zero
   // words. The exact sums are taken here over blocks of 256 words, in
   // 32-bit lanes that the compiler vectorises: over a block, the second sum
   // gains the first times the block's length plus each word times the
   // number of prefixes holding it.
   constexpr std::size_t kBlock = 256; // 256 * 257 / 2 * 65535 < 2^32
   std::uint64_t sum1 = 0, sum2 = 0;
   bool nonzero = false;
   std::size_t words = n / 2;
#if defined(__SSE2__)
   // Eight words at a time, as adler32_checksum() takes its bytes: the
   // high and the low bytes of the words summed (psadbw) and weighted
   // within the vector (8 .. 1, pmaddwd) apart.
   const __m128i zero = _mm_setzero_si128(), low_bytes = _mm_set1_epi16(0x00ff);
   const __m128i weights = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
   while (words >= 8) {
      const std::size_t vectors = std::min<std::size_t>(words / 8, 4096); // 32-bit weighted sums do not overflow
      __m128i hi = zero, lo = zero, hi_before = zero, lo_before = zero, hi_weighted = zero, lo_weighted = zero;
      for (std::size_t t = 0; t < vectors; ++t) {
         const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * t));
         const __m128i h = _mm_and_si128(x, low_bytes), l = _mm_srli_epi16(x, 8); // big-endian words
         hi_before = _mm_add_epi64(hi_before, hi);
         lo_before = _mm_add_epi64(lo_before, lo);
         hi = _mm_add_epi64(hi, _mm_sad_epu8(h, zero));
         lo = _mm_add_epi64(lo, _mm_sad_epu8(l, zero));
         hi_weighted = _mm_add_epi32(hi_weighted, _mm_madd_epi16(h, weights));
         lo_weighted = _mm_add_epi32(lo_weighted, _mm_madd_epi16(l, weights));
      }
      const auto sum64 = [](__m128i v) {
         alignas(16) std::uint64_t u[2];
         _mm_store_si128(reinterpret_cast<__m128i*>(u), v);
         return u[0] + u[1];
      };
      const auto sum32 = [](__m128i v) {
         alignas(16) std::uint32_t u[4];
         _mm_store_si128(reinterpret_cast<__m128i*>(u), v);
         return std::uint64_t{u[0]} + u[1] + u[2] + u[3];
      };
      const std::uint64_t s1 = 256 * sum64(hi) + sum64(lo);
      const std::uint64_t s2 =
         8 * (256 * sum64(hi_before) + sum64(lo_before)) + 256 * sum32(hi_weighted) + sum32(lo_weighted);
      nonzero = nonzero || s1 != 0;
      sum2 = (sum2 + (8 * vectors) * sum1 + s2 % 65535) % 65535;
      sum1 = (sum1 + s1) % 65535;
      data += 16 * vectors;
      words -= 8 * vectors;
   }
#endif
   while (words > 0) {
      const std::size_t b = std::min(words, kBlock);
      std::uint32_t s1 = 0, s2 = 0;
      for (std::size_t i = 0; i < b; ++i) {
         const std::uint32_t w = static_cast<std::uint32_t>(data[2 * i]) << 8 | data[2 * i + 1];
         s1 += w;
         s2 += static_cast<std::uint32_t>(b - i) * w;
      }
      nonzero = nonzero || s1 != 0;
      sum2 = (sum2 + b * sum1 + s2) % 65535;
      sum1 = (sum1 + s1) % 65535;
      data += 2 * b;
      words -= b;
   }
   if (n % 2) {
      const std::uint32_t w = static_cast<std::uint32_t>(*data) << 8;
      nonzero = nonzero || w != 0;
      sum1 = (sum1 + w) % 65535;
      sum2 = (sum2 + sum1) % 65535;
   }
   if (!nonzero) return 0;
   const auto folded = [](std::uint64_t r) { return static_cast<std::uint32_t>(r == 0 ? 65535 : r); };
   return folded(sum2) << 16 | folded(sum1);
}

inline void append_fletcher32(std::vector<unsigned char>& out)
{
   const std::uint32_t c = fletcher32(out.data(), out.size());
   for (int b = 0; b < 4; ++b) out.push_back(static_cast<unsigned char>(c >> (8 * b)));
}

inline bool stored_checksum_holds(const unsigned char* stored, std::size_t n)
{
   if (n < 4) return false;
   const std::size_t body = n - 4;
   std::uint32_t sum = 0;
   for (int b = 3; b >= 0; --b) sum = sum << 8 | stored[body + static_cast<std::size_t>(b)];
   return fletcher32(stored, body) == sum;
}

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
   const std::uint32_t sum = adler32_checksum(shuffled.data(), bytes);
   for (int b = 0; b < 4; ++b) out[end + static_cast<std::size_t>(b)] = static_cast<unsigned char>(sum >> (24 - 8 * b));
   append_fletcher32(out);
}

inline bool decode_chunk(const unsigned char* stored, std::size_t n, std::size_t count,
                         std::vector<unsigned char>& scratch, unsigned char* values)
{
   if (!stored_checksum_holds(stored, n)) return false;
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
   if (adler32_checksum(scratch.data(), bytes) != trailer) return false;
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
