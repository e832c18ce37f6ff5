#include "io/ChunkEncoder.h"

#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// AVX2 versions of the checksums, for the machines that have it (chosen
// at run time: the build itself assumes SSE2 only).
#define TESRAK_CHUNK_AVX2 1
#endif

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace Tesrak::io {

namespace {

std::size_t page_bytes(std::size_t n)
{
   static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
   return (std::max<std::size_t>(n, 1) + page - 1) / page * page;
}

} // namespace

void* map_unshared(std::size_t n)
{
   const std::size_t bytes = page_bytes(n);
   void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
   if (p == MAP_FAILED) throw std::bad_alloc();
   ::madvise(p, bytes, MADV_DONTFORK); // only an optimisation: its failure is no error
   return p;
}

void unmap_unshared(void* p, std::size_t n) noexcept
{
   if (p) ::munmap(p, page_bytes(n));
}

namespace {

// The zlib wrapper's two bytes, as deflate writes them for a stream begun
// at `level` with the default window and strategy and no dictionary.
void zlib_header(int level, unsigned char* out)
{
   const unsigned flags = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
   unsigned header = (Z_DEFLATED + ((15 - 8) << 4)) << 8 | flags << 6;
   header += 31 - header % 31;
   out[0] = static_cast<unsigned char>(header >> 8);
   out[1] = static_cast<unsigned char>(header);
}

// The stream goes after the wrapper's header, at kHeader.
constexpr std::size_t kHeader = 2;

template <class Bytes>
void deflate_step(z_stream& z, const unsigned char* in, std::size_t n, int flush, Bytes& out)
{
   z.next_in = const_cast<unsigned char*>(in);
   z.avail_in = static_cast<uInt>(n);
   for (;;) {
      z.next_out = out.data() + kHeader + z.total_out;
      z.avail_out = static_cast<uInt>(out.size() - kHeader - z.total_out);
      const int rc = deflate(&z, flush);
      if (rc == Z_STREAM_END) return;
      if (rc != Z_OK && rc != Z_BUF_ERROR) throw std::runtime_error("zlib deflate failed: " + std::to_string(rc));
      if (z.avail_in == 0 && z.avail_out != 0 && flush != Z_FINISH) return;
      // The room encode_chunk sets is the worst case; this only guards it.
      if (z.avail_out == 0) out.resize(out.size() + 65536);
   }
}

// The number of the n bytes at p that repeat the one before.
std::size_t repeats(const unsigned char* p, std::size_t n)
{
   std::size_t count = 0, i = 1;
#if defined(__SSE2__)
   // 16 comparisons at a time, their ones summed by psadbw; the sums of
   // 8-byte lanes cannot overflow.
   const __m128i one = _mm_set1_epi8(1), zero = _mm_setzero_si128();
   __m128i sums = zero;
   for (; i + 16 <= n; i += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - 1));
      sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_and_si128(_mm_cmpeq_epi8(a, b), one), zero));
   }
   alignas(16) std::uint64_t lanes[2];
   _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
   count = static_cast<std::size_t>(lanes[0] + lanes[1]);
#endif
   for (; i < n; ++i) count += p[i] == p[i - 1];
   return count;
}

// Whether most of the n bytes at p repeat the one before, as the low-order
// bytes of round or repeated values do (noise repeats one in 256).
bool repetitive(const unsigned char* p, std::size_t n)
{
   return n > 1 && 2 * repeats(p, n) > n;
}

#if defined(__SSE2__)
// One round of the byte transposition of V vectors (16 values of 16 * V /
// 16 bytes): the first half of the bytes interleaved with the second. A
// byte's index (of 4 + log2 V bits) is rotated left by one bit, so that
// log2 V + 4 rounds bring it back: 4 of them take the bytes of 16 values
// to their planes (the index's value bits to the top), log2 V bring them
// back.
template <int V>
inline void interleave(__m128i (&v)[V])
{
   __m128i o[V];
   for (int m = 0; m < V / 2; ++m) {
      o[2 * m] = _mm_unpacklo_epi8(v[m], v[m + V / 2]);
      o[2 * m + 1] = _mm_unpackhi_epi8(v[m], v[m + V / 2]);
   }
   for (int m = 0; m < V; ++m) v[m] = o[m];
}

template <int V>
std::size_t shuffle_vectors(const unsigned char* in, std::size_t count, unsigned char* const* planes)
{
   std::size_t i = 0;
   for (; i + 16 <= count; i += 16) {
      __m128i v[V];
      for (int k = 0; k < V; ++k) v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + V * i + 16 * k));
      for (int round = 0; round < 4; ++round) interleave(v);
      for (int b = 0; b < V; ++b) _mm_storeu_si128(reinterpret_cast<__m128i*>(planes[b] + i), v[b]);
   }
   return i;
}

template <int V, int Rounds>
std::size_t unshuffle_vectors(const unsigned char* in, std::size_t count, unsigned char* out)
{
   std::size_t i = 0;
   for (; i + 16 <= count; i += 16) {
      __m128i v[V];
      for (int b = 0; b < V; ++b)
         v[b] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + static_cast<std::size_t>(b) * count + i));
      for (int round = 0; round < Rounds; ++round) interleave(v);
      for (int k = 0; k < V; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + V * i + 16 * k), v[k]);
   }
   return i;
}
#endif

// HDF5's shuffle of 8-byte values: byte b of value i to planes[b][i].
void shuffle8(const unsigned char* in, std::size_t count, unsigned char* const* planes)
{
   std::size_t i = 0;
#if defined(__SSE2__)
   i = shuffle_vectors<8>(in, count, planes);
#endif
   for (std::size_t b = 0; b < 8; ++b)
      for (std::size_t j = i; j < count; ++j) planes[b][j] = in[j * 8 + b];
}

// HDF5's shuffle: byte b of value i to out[b * count + i].
void shuffle(const unsigned char* in, std::size_t count, std::size_t value_size, unsigned char* out)
{
   std::size_t i = 0;
#if defined(__SSE2__)
   unsigned char* planes[8];
   for (std::size_t b = 0; b < 8; ++b) planes[b] = out + std::min<std::size_t>(b, value_size) * count;
   if (value_size == 8) i = shuffle_vectors<8>(in, count, planes);
   if (value_size == 4) i = shuffle_vectors<4>(in, count, planes);
   if (value_size == 2) i = shuffle_vectors<2>(in, count, planes);
#endif
   for (std::size_t b = 0; b < value_size; ++b) {
      unsigned char* plane = out + b * count;
      for (std::size_t j = i; j < count; ++j) plane[j] = in[j * value_size + b];
   }
}

void unshuffle(const unsigned char* in, std::size_t count, std::size_t value_size, unsigned char* out)
{
   std::size_t i = 0;
#if defined(__SSE2__)
   if (value_size == 8) i = unshuffle_vectors<8, 3>(in, count, out);
   if (value_size == 4) i = unshuffle_vectors<4, 2>(in, count, out);
   if (value_size == 2) i = unshuffle_vectors<2, 1>(in, count, out);
#endif
   for (std::size_t b = 0; b < value_size; ++b) {
      const unsigned char* plane = in + b * count;
      for (std::size_t j = i; j < count; ++j) out[j * value_size + b] = plane[j];
   }
}

// Stored blocks (non-final) of n bytes at `out`: 5 bytes of header for
// every 65535 bytes or fewer. Returns the end.
unsigned char* stored_blocks(const unsigned char* in, std::size_t n, unsigned char* out)
{
   while (n > 0) {
      const std::size_t m = std::min<std::size_t>(n, 65535);
      out[0] = 0; // not final, stored; the rest of the byte is padding
      out[1] = static_cast<unsigned char>(m);
      out[2] = static_cast<unsigned char>(m >> 8);
      out[3] = static_cast<unsigned char>(~m);
      out[4] = static_cast<unsigned char>(~m >> 8);
      std::memcpy(out + 5, in, m);
      out += 5 + m;
      in += m;
      n -= m;
   }
   return out;
}

void store_le64(unsigned char* p, std::uint64_t v)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
   std::memcpy(p, &v, 8);
#else
   for (int k = 0; k < 8; ++k) p[k] = static_cast<unsigned char>(v >> (8 * k));
#endif
}

// Deflate's bits, least significant first, gathered in 64 bits and
// written 8 bytes at a time (whole bytes kept, the rest rewritten by the
// next store): the buffer needs 8 bytes of room past the stream's end.
struct BitWriter {
   unsigned char* out;
   std::uint64_t bits = 0;
   unsigned count = 0; // below 32 between calls

   void flush()
   {
      store_le64(out, bits);
      out += count / 8;
      bits >>= count & ~7u;
      count &= 7;
   }
   // n <= 32
   void put(std::uint64_t value, unsigned n)
   {
      bits |= value << count;
      count += n;
      if (count >= 32) flush();
   }
   // Pads to the byte and returns where the next byte goes.
   unsigned char* align()
   {
      flush();
      if (count > 0) ++out;
      bits = 0;
      count = 0;
      return out;
   }
   std::uint64_t bits_written(const unsigned char* start) const
   {
      return 8 * static_cast<std::uint64_t>(out - start) + count;
   }
};

// Lengths of a minimum-redundancy prefix code, none longer than `limit`,
// for the n symbols of frequencies `freq` (0 for a symbol unused, which
// gets no code). The code is complete, as zlib's inflate requires of every
// code but a single distance code: a lone symbol is given a partner.
void code_lengths(const std::uint32_t* freq, int n, int limit, unsigned char* lengths)
{
   int symbols[320];
   std::uint32_t a[320];
   std::uint64_t keys[320];
   int m = 0;
   for (int s = 0; s < n; ++s) {
      lengths[s] = 0;
      if (freq[s] != 0) keys[m++] = std::uint64_t{freq[s]} << 16 | static_cast<unsigned>(s);
   }
   if (m < 2) {
      const int first = m == 1 ? static_cast<int>(keys[0] & 0xffff) : 0;
      lengths[first] = 1;
      lengths[first == 0 ? 1 : 0] = 1;
      return;
   }
   // By frequency, ties broken by the symbol, so that the code is the
   // same on every machine.
   std::sort(keys, keys + m);
   for (int k = 0; k < m; ++k) {
      symbols[k] = static_cast<int>(keys[k] & 0xffff);
      a[k] = static_cast<std::uint32_t>(keys[k] >> 16);
   }
   // Moffat and Katajainen's in-place construction ("In-place calculation
   // of minimum-redundancy codes", 1995) over the ascending frequencies:
   // the tree's internal nodes as parent links, then their depths, then
   // the leaves' depths, a[0] (the rarest) the deepest.
   a[0] += a[1];
   int root = 0, leaf = 2;
   for (int next = 1; next < m - 1; ++next) {
      if (leaf >= m || a[root] < a[leaf]) {
         a[next] = a[root];
         a[root++] = static_cast<std::uint32_t>(next);
      } else {
         a[next] = a[leaf++];
      }
      if (leaf >= m || (root < next && a[root] < a[leaf])) {
         a[next] += a[root];
         a[root++] = static_cast<std::uint32_t>(next);
      } else {
         a[next] += a[leaf++];
      }
   }
   a[m - 2] = 0;
   for (int next = m - 3; next >= 0; --next) a[next] = a[a[next]] + 1;
   int available = 1, used = 0, next = m - 1;
   std::uint32_t depth = 0;
   root = m - 2;
   while (available > 0) {
      while (root >= 0 && a[root] == depth) {
         ++used;
         --root;
      }
      while (available > used) {
         a[next--] = depth;
         --available;
      }
      available = 2 * used;
      ++depth;
      used = 0;
   }
   // Codes longer than the limit cut to it; the code is then
   // over-full by an integer number of the shortest codes' shares, each
   // taken back by moving a code of the limit's length down below a
   // shorter one (which then splits into two one bit longer).
   int per_length[33] = {};
   for (int k = 0; k < m; ++k) ++per_length[std::min<int>(static_cast<int>(a[k]), limit)];
   std::uint64_t kraft = 0;
   for (int l = 1; l <= limit; ++l) kraft += static_cast<std::uint64_t>(per_length[l]) << (limit - l);
   for (; kraft > (std::uint64_t{1} << limit); --kraft) {
      --per_length[limit];
      for (int l = limit - 1; l > 0; --l) {
         if (per_length[l] > 0) {
            --per_length[l];
            per_length[l + 1] += 2;
            break;
         }
      }
   }
   // The longest codes to the rarest symbols.
   int k = 0;
   for (int l = limit; l > 0; --l)
      for (int c = 0; c < per_length[l]; ++c) lengths[symbols[k++]] = static_cast<unsigned char>(l);
}

// The canonical codes of the lengths, bit-reversed as deflate writes them.
void canonical_codes(const unsigned char* lengths, int n, std::uint32_t* codes)
{
   int per_length[16] = {};
   for (int s = 0; s < n; ++s) ++per_length[lengths[s]];
   per_length[0] = 0;
   std::uint32_t next[16] = {}, code = 0;
   for (int l = 1; l < 16; ++l) {
      code = (code + static_cast<std::uint32_t>(per_length[l - 1])) << 1;
      next[l] = code;
   }
   for (int s = 0; s < n; ++s) {
      const unsigned l = lengths[s];
      if (l == 0) continue;
      std::uint32_t c = next[l]++, r = 0;
      for (unsigned b = 0; b < l; ++b, c >>= 1) r = r << 1 | (c & 1);
      codes[s] = r;
   }
}

// Deflate's length codes 257..285: the code of each match length 3..258,
// its extra bits and their value.
struct LengthCodes {
   unsigned char code[259];
   unsigned char extra[259];
   unsigned short offset[259];
   LengthCodes()
   {
      static const unsigned short base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                              31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
      static const unsigned char bits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                             2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
      for (int c = 0; c < 29; ++c) {
         const int last = c == 28 ? 258 : c == 27 ? 257 : base[c] + (1 << bits[c]) - 1;
         for (int l = base[c]; l <= last; ++l) {
            code[l] = static_cast<unsigned char>(c);
            extra[l] = bits[c];
            offset[l] = static_cast<unsigned short>(l - base[c]);
         }
      }
   }
};

const LengthCodes& length_codes()
{
   static const LengthCodes table;
   return table;
}

// How many bytes from p[0] on (at most `most`) equal `byte`.
std::size_t run_length(const unsigned char* p, std::size_t most, unsigned char byte)
{
   const std::uint64_t pattern = 0x0101010101010101ull * byte;
   std::size_t n = 0;
   for (; n + 8 <= most; n += 8) {
      std::uint64_t w;
      std::memcpy(&w, p + n, 8);
      const std::uint64_t diff = w ^ pattern;
      if (diff != 0) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
         return n + static_cast<std::size_t>(__builtin_ctzll(diff)) / 8;
#else
         break;
#endif
      }
   }
   while (n < most && p[n] == byte) ++n;
   return n;
}

// The matches of run-length deflate over the n bytes at base + from: at
// i > 0, where p[i], p[i + 1] and p[i + 2] repeat p[i - 1], a match of
// distance 1 as long as the run (at most 258), else a literal. Appends
// (start, length) pairs, the starts from base, and counts the literals'
// bytes in freq.
void find_runs(const unsigned char* base, std::size_t from, std::size_t n, std::vector<std::uint32_t>& runs,
               std::uint32_t* freq)
{
   const unsigned char* p = base + from;
   // Four tables of counts, summed at the end: successive equal bytes
   // would otherwise wait on each other's increment.
   std::uint32_t counts[4][256] = {};
   std::size_t i = n > 0 ? 1 : 0, literal = 0;
   const auto literals = [&](std::size_t end) {
      std::size_t k = literal;
      for (; k + 4 <= end; k += 4) {
         ++counts[0][p[k]];
         ++counts[1][p[k + 1]];
         ++counts[2][p[k + 2]];
         ++counts[3][p[k + 3]];
      }
      for (; k < end; ++k) ++counts[0][p[k]];
   };
   while (i + 2 < n) {
#if defined(__SSE2__)
      // Sixteen starts at once: none of them begins a match, mostly.
      if (i + 18 <= n) {
         const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - 1));
         const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
         const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
         const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 2));
         const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(a, b), _mm_cmpeq_epi8(b, c)), _mm_cmpeq_epi8(c, d))));
         if (mask == 0) {
            i += 16;
            continue;
         }
         i += static_cast<std::size_t>(__builtin_ctz(mask));
      } else
#endif
         if (!(p[i] == p[i - 1] && p[i + 1] == p[i - 1] && p[i + 2] == p[i - 1])) {
         ++i;
         continue;
      }
      const std::size_t run = run_length(p + i, std::min<std::size_t>(n - i, 258), p[i - 1]);
      literals(i);
      runs.push_back(static_cast<std::uint32_t>(from + i));
      runs.push_back(static_cast<std::uint32_t>(run));
      i += run;
      literal = i;
   }
   literals(n);
   for (int b = 0; b < 256; ++b) freq[b] += counts[0][b] + counts[1][b] + counts[2][b] + counts[3][b];
}

// What a block of run-length deflate needs of its symbols: their counts,
// the matches' extra bits.
struct Symbols {
   std::uint32_t freq[286] = {};
   std::uint64_t extra_bits = 0, matches = 0;
   std::size_t runs_begin = 0, runs_end = 0; // pairs of the runs vector
   std::size_t from = 0, n = 0;              // bytes
};

void count_matches(const std::vector<std::uint32_t>& runs, Symbols& s)
{
   const LengthCodes& lc = length_codes();
   for (std::size_t k = s.runs_begin; k < s.runs_end; k += 2) {
      const std::uint32_t run = runs[k + 1];
      ++s.freq[257 + lc.code[run]];
      s.extra_bits += lc.extra[run];
   }
   s.matches = (s.runs_end - s.runs_begin) / 2;
}

// A block's Huffman code and the header that describes it.
struct BlockCode {
   unsigned char lengths[286 + 2];
   int hlit = 0;
   struct ClSymbol {
      unsigned char symbol, extra;
   } cl[286 + 2];
   int ncl = 0;
   unsigned char cl_lengths[19];
   int hclen = 0;
   std::uint64_t bits = 0; // of the whole block, header included
};

constexpr unsigned char kClOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
constexpr unsigned char kClExtraBits[19] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};

void make_code(Symbols& s, BlockCode& c)
{
   s.freq[256] = 1;
   code_lengths(s.freq, 286, 15, c.lengths);
   c.hlit = 286;
   while (c.hlit > 257 && c.lengths[c.hlit - 1] == 0) --c.hlit;
   // Two distance codes of one bit, only the first (distance 1) used: a
   // complete code, which every inflater takes.
   const int hdist = 2;
   c.lengths[c.hlit] = c.lengths[c.hlit + 1] = 1;

   // The code lengths, run-length coded (16: the previous length 3-6
   // times, 17: 3-10 zeros, 18: 11-138 zeros), symbol and extra bits.
   c.ncl = 0;
   std::uint32_t cl_freq[19] = {};
   const int total = c.hlit + hdist;
   for (int k = 0; k < total;) {
      const unsigned char l = c.lengths[k];
      int run = 1;
      while (k + run < total && c.lengths[k + run] == l) ++run;
      k += run;
      if (l == 0) {
         while (run >= 11) {
            const int r = std::min(run, 138);
            c.cl[c.ncl++] = {18, static_cast<unsigned char>(r - 11)};
            run -= r;
         }
         if (run >= 3) {
            c.cl[c.ncl++] = {17, static_cast<unsigned char>(run - 3)};
            run = 0;
         }
         for (; run > 0; --run) c.cl[c.ncl++] = {0, 0};
      } else {
         c.cl[c.ncl++] = {l, 0};
         --run;
         while (run >= 3) {
            const int r = std::min(run, 6);
            c.cl[c.ncl++] = {16, static_cast<unsigned char>(r - 3)};
            run -= r;
         }
         for (; run > 0; --run) c.cl[c.ncl++] = {l, 0};
      }
   }
   for (int k = 0; k < c.ncl; ++k) ++cl_freq[c.cl[k].symbol];
   code_lengths(cl_freq, 19, 7, c.cl_lengths);
   c.hclen = 19;
   while (c.hclen > 4 && c.cl_lengths[kClOrder[c.hclen - 1]] == 0) --c.hclen;

   c.bits = 3 + 14 + 3 * static_cast<std::uint64_t>(c.hclen) + s.extra_bits + s.matches;
   for (int k = 0; k < 19; ++k) c.bits += cl_freq[k] * (c.cl_lengths[k] + std::uint64_t{kClExtraBits[k]});
   for (int k = 0; k < 286; ++k) c.bits += std::uint64_t{s.freq[k]} * c.lengths[k];
}

// The most bits n bytes take stored, wherever the stream is (at most 7
// bits of padding, 4 bytes of lengths a block of at most 65535 bytes, the
// 5-byte headers of the later ones).
std::uint64_t stored_bits(std::size_t n)
{
   const std::uint64_t blocks = std::max<std::uint64_t>(1, (n + 65534) / 65535);
   return 3 + 7 + 32 + 40 * (blocks - 1) + 8 * std::uint64_t{n};
}

void stored_block(const unsigned char* p, std::size_t n, bool final, BitWriter& w)
{
   bool first = true;
   do {
      const std::size_t m = std::min<std::size_t>(n, 65535);
      const bool last = final && m == n;
      unsigned char* o;
      if (first) {
         w.put(last ? 1 : 0, 3);
         o = w.align();
      } else {
         o = w.align();
         *o++ = last ? 1 : 0;
      }
      o[0] = static_cast<unsigned char>(m);
      o[1] = static_cast<unsigned char>(m >> 8);
      o[2] = static_cast<unsigned char>(~m);
      o[3] = static_cast<unsigned char>(~m >> 8);
      std::memcpy(o + 4, p, m);
      w.out = o + 4 + m;
      p += m;
      n -= m;
      first = false;
   } while (n > 0);
}

// A block in the code c over base[from, from + n), with the runs of that
// range.
void dynamic_block(const unsigned char* base, const Symbols& s, const std::vector<std::uint32_t>& runs,
                   const BlockCode& c, bool final, BitWriter& w)
{
   const LengthCodes& lc = length_codes();
   std::uint32_t codes[286 + 2] = {}, cl_codes[19] = {};
   canonical_codes(c.lengths, c.hlit, codes);
   canonical_codes(c.cl_lengths, 19, cl_codes);
   w.put(final ? 1 : 0, 1);
   w.put(2, 2);
   w.put(static_cast<unsigned>(c.hlit - 257), 5);
   w.put(1, 5); // two distance codes
   w.put(static_cast<unsigned>(c.hclen - 4), 4);
   for (int k = 0; k < c.hclen; ++k) w.put(c.cl_lengths[kClOrder[k]], 3);
   for (int k = 0; k < c.ncl; ++k) {
      const unsigned sym = c.cl[k].symbol;
      w.put(cl_codes[sym], c.cl_lengths[sym]);
      if (kClExtraBits[sym]) w.put(c.cl[k].extra, kClExtraBits[sym]);
   }
   // Each literal's code and length in one word; each match's length
   // code, extra bits and distance code (0, one bit) as one field.
   std::uint32_t literal[256];
   for (int b = 0; b < 256; ++b) literal[b] = codes[b] | static_cast<std::uint32_t>(c.lengths[b]) << 24;
   std::uint32_t match_code[259];
   unsigned char match_bits[259];
   for (int l = 3; l <= 258; ++l) {
      const int sym = 257 + lc.code[l];
      match_code[l] = codes[sym] | static_cast<std::uint32_t>(lc.offset[l]) << c.lengths[sym];
      match_bits[l] = static_cast<unsigned char>(c.lengths[sym] + lc.extra[l] + 1);
   }
   // The writer's state in locals, which stay in registers: three codes of
   // at most 15 bits fit in what a store leaves (at most 7 bits).
   unsigned char* o = w.out;
   std::uint64_t bits = w.bits;
   unsigned count = w.count;
   const auto emit = [&](std::uint32_t e) {
      bits |= static_cast<std::uint64_t>(e & 0xffffff) << count;
      count += e >> 24;
   };
   const auto flush = [&] {
      store_le64(o, bits);
      o += count / 8;
      bits >>= count & ~7u;
      count &= 7;
   };
   flush();
   std::size_t k = s.from;
   const auto literals = [&](std::size_t end) {
      for (; k + 3 <= end; k += 3) {
         emit(literal[base[k]]);
         emit(literal[base[k + 1]]);
         emit(literal[base[k + 2]]);
         flush();
      }
      for (; k < end; ++k) {
         emit(literal[base[k]]);
         flush();
      }
   };
   for (std::size_t r = s.runs_begin; r < s.runs_end; r += 2) {
      literals(runs[r]);
      const std::uint32_t run = runs[r + 1];
      bits |= static_cast<std::uint64_t>(match_code[run]) << count;
      count += match_bits[run];
      flush();
      k += run;
   }
   literals(s.from + s.n);
   emit(codes[256] | static_cast<std::uint32_t>(c.lengths[256]) << 24);
   flush();
   w.out = o;
   w.bits = bits;
   w.count = count;
}

// The nplanes planes of count bytes at `planes`, run-length deflated (no
// run crossing from one plane into the next), at `out`: a raw deflate
// stream that may follow non-final stored blocks. Each plane is a block of
// its own code, or all are one block, whichever is shorter (a plane of a
// few bytes does not pay for a code of its own); a block is stored where
// that is shorter. Returns the stream's end.
unsigned char* rle_planes(const unsigned char* planes, std::size_t count, std::size_t nplanes, unsigned char* out)
{
   BitWriter w{out};
   if (nplanes == 0 || count == 0) {
      // An empty final block of the fixed code: its end-of-block code is 7 zeros.
      w.put(1 | 1 << 1, 3);
      w.put(0, 7);
      return w.align();
   }
   thread_local std::vector<std::uint32_t> runs;
   runs.clear();
   Symbols plane[8], all;
   BlockCode code[8], joint;
   std::uint64_t separate = 0;
   for (std::size_t b = 0; b < nplanes; ++b) {
      Symbols& s = plane[b];
      s.from = b * count;
      s.n = count;
      s.runs_begin = runs.size();
      find_runs(planes, s.from, count, runs, s.freq);
      s.runs_end = runs.size();
      count_matches(runs, s);
      make_code(s, code[b]);
      separate += std::min(code[b].bits, stored_bits(count));
      for (int k = 0; k < 256; ++k) all.freq[k] += s.freq[k];
   }
   // Planes of 4096 bytes or more pay for their codes (some 100 bytes at
   // most): one code for all is not tried.
   bool one = false;
   if (nplanes > 1 && count < 4096) {
      all.n = nplanes * count;
      all.runs_end = runs.size();
      count_matches(runs, all);
      make_code(all, joint);
      one = std::min(joint.bits, stored_bits(all.n)) < separate;
   }
   if (one) {
      if (joint.bits < stored_bits(all.n))
         dynamic_block(planes, all, runs, joint, true, w);
      else
         stored_block(planes, all.n, true, w);
   } else {
      for (std::size_t b = 0; b < nplanes; ++b) {
         const bool final = b + 1 == nplanes;
         if (code[b].bits < stored_bits(count))
            dynamic_block(planes, plane[b], runs, code[b], final, w);
         else
            stored_block(planes + b * count, count, final, w);
      }
   }
   return w.align();
}

// Deflate's bits read least significant first, 64 at a time where the
// input allows. Past its end the input reads as zeros; `overrun` tells
// whether any of those were taken.
class BitReader {
public:
   BitReader(const unsigned char* in, std::size_t n) : fIn(in), fEnd(in + n) {}
   void refill()
   {
      if (fEnd - fIn >= 8) {
         std::uint64_t w;
         std::memcpy(&w, fIn, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
         w = __builtin_bswap64(w);
#endif
         const unsigned n = (63 - fCount) / 8;
         fBits |= w << fCount;
         fIn += n;
         fCount += 8 * n;
         fBits &= (std::uint64_t{1} << fCount) - 1; // the bytes not taken, taken again next time
      } else {
         while (fCount < 56) {
            if (fIn < fEnd) {
               fBits |= static_cast<std::uint64_t>(*fIn++) << fCount;
            } else {
               ++fPast;
            }
            fCount += 8;
         }
      }
   }
   // n <= 32, after a refill that left at least n bits
   std::uint32_t peek(unsigned n) const { return static_cast<std::uint32_t>(fBits & ((std::uint64_t{1} << n) - 1)); }
   void drop(unsigned n)
   {
      fBits >>= n;
      fCount -= n;
   }
   std::uint32_t take(unsigned n)
   {
      if (fCount < n) refill();
      const std::uint32_t v = peek(n);
      drop(n);
      return v;
   }
   unsigned count() const { return fCount; }
   // To the next byte; the whole bytes held are given back to the input.
   void align()
   {
      drop(fCount % 8);
      const std::size_t held = fCount / 8;
      const std::size_t past = std::min<std::size_t>(held, fPast);
      fPast -= past;
      fIn -= held - past;
      fBits = 0;
      fCount = 0;
   }
   const unsigned char* position() const { return fIn; }
   void skip(std::size_t n) { fIn += n; }
   std::size_t left() const { return static_cast<std::size_t>(fEnd - fIn); }
   bool overrun() const { return fPast * 8 > fCount; }
   // The input taken so far, to the byte holding its last bit.
   std::size_t consumed(const unsigned char* start) const
   {
      return static_cast<std::size_t>(fIn - start) + fPast - fCount / 8;
   }

private:
   const unsigned char* fIn;
   const unsigned char* fEnd;
   std::uint64_t fBits = 0;
   unsigned fCount = 0;
   std::size_t fPast = 0; // zero bytes read past the end
};

// A Huffman code for decoding: the codes of up to kFast bits looked up at
// once, the longer ones walked canonically.
struct Decoder {
   static constexpr unsigned kFast = 11;
   std::uint32_t fast[1u << kFast]; // symbol | length << 16; 0 for a longer code
   std::uint16_t per_length[16];
   std::uint16_t symbols[288]; // by length, then symbol

   // False unless the lengths make a complete code (of one symbol or more).
   bool build(const unsigned char* lengths, int n)
   {
      std::uint32_t kraft = 0;
      for (auto& c : per_length) c = 0;
      for (int s = 0; s < n; ++s) ++per_length[lengths[s]];
      per_length[0] = 0;
      for (int l = 1; l < 16; ++l) kraft += static_cast<std::uint32_t>(per_length[l]) << (15 - l);
      if (kraft != 1u << 15) return false;
      std::uint16_t offset[16];
      offset[1] = 0;
      for (int l = 1; l < 15; ++l) offset[l + 1] = static_cast<std::uint16_t>(offset[l] + per_length[l]);
      for (int s = 0; s < n; ++s)
         if (lengths[s]) symbols[offset[lengths[s]]++] = static_cast<std::uint16_t>(s);
      // A complete code no longer than kFast fills every entry.
      bool longer = false;
      for (unsigned l = kFast + 1; l < 16; ++l) longer = longer || per_length[l] != 0;
      if (longer) std::memset(fast, 0, sizeof fast);
      std::uint32_t code = 0;
      int k = 0;
      for (unsigned l = 1; l < 16; ++l, code <<= 1) {
         for (int c = 0; c < per_length[l]; ++c, ++code, ++k) {
            if (l > kFast) continue;
            std::uint32_t r = 0;
            for (unsigned b = 0, x = code; b < l; ++b, x >>= 1) r = r << 1 | (x & 1);
            for (std::uint32_t v = r; v < (1u << kFast); v += 1u << l) fast[v] = symbols[k] | l << 16;
         }
      }
      return true;
   }

   // At least 15 bits held.
   unsigned decode(BitReader& r) const
   {
      const std::uint32_t e = fast[r.peek(kFast)];
      if (e != 0) {
         r.drop(e >> 16);
         return e & 0xffff;
      }
      // Canonically: the code's bits one at a time, most significant first.
      std::uint32_t bits = r.peek(15), code = 0, first = 0;
      int index = 0;
      for (unsigned l = 1; l < 16; ++l) {
         code |= bits & 1;
         bits >>= 1;
         const std::uint32_t c = per_length[l];
         if (code - first < c) {
            r.drop(l);
            return symbols[index + static_cast<int>(code - first)];
         }
         index += static_cast<int>(c);
         first = (first + c) << 1;
         code <<= 1;
      }
      return 0xffff; // not reached for a complete code
   }
};

// Inflates the raw deflate stream of exactly n bytes at `in` to exactly
// `bytes` bytes at `out`. False for anything else, and for whatever this
// inflater leaves to zlib (codes that are not complete, as zlib allows for
// a lone distance code): only a stream that is valid is taken, so that
// what is taken is what zlib makes of it.
#if defined(__GNUC__)
__attribute__((noinline)) // its loop's registers its own
#endif
bool inflate_stream(const unsigned char* in, std::size_t n, unsigned char* out, std::size_t bytes)
{
   static const std::uint16_t length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
   static const unsigned char length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
   static const std::uint16_t distance_base[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                                   33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                                   1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
   static const unsigned char distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
   Decoder literal_code, distance_code;
   BitReader r(in, n);
   unsigned char* const start = out;
   unsigned char* const end = out + bytes;
   for (bool final = false; !final;) {
      r.refill();
      final = r.take(1) != 0;
      const unsigned type = r.take(2);
      if (type == 0) {
         r.align();
         if (r.left() < 4) return false;
         const unsigned char* p = r.position();
         const std::size_t len = p[0] | static_cast<std::size_t>(p[1]) << 8;
         const std::size_t nlen = p[2] | static_cast<std::size_t>(p[3]) << 8;
         if (len != (~nlen & 0xffff) || r.left() - 4 < len || static_cast<std::size_t>(end - out) < len) return false;
         std::memcpy(out, p + 4, len);
         out += len;
         r.skip(4 + len);
         continue;
      }
      if (type == 3) return false;
      unsigned char lengths[286 + 30];
      int nlit = 288, ndist = 30;
      if (type == 1) {
         // The fixed code (its literal codes 286, 287 and distance codes
         // 30, 31 complete it and are refused where they occur).
         static unsigned char fixed[288 + 32];
         static const bool made = [] {
            for (int s = 0; s < 288; ++s) fixed[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
            for (int s = 0; s < 32; ++s) fixed[288 + s] = 5;
            return true;
         }();
         (void)made;
         if (!literal_code.build(fixed, 288) || !distance_code.build(fixed + 288, 32)) return false;
      } else {
         nlit = static_cast<int>(r.take(5)) + 257;
         ndist = static_cast<int>(r.take(5)) + 1;
         const int ncl = static_cast<int>(r.take(4)) + 4;
         if (nlit > 286 || ndist > 30) return false;
         unsigned char cl_lengths[19] = {};
         for (int k = 0; k < ncl; ++k) cl_lengths[kClOrder[k]] = static_cast<unsigned char>(r.take(3));
         Decoder& cl = distance_code; // free until the distances are read
         if (!cl.build(cl_lengths, 19)) return false;
         for (int k = 0; k < nlit + ndist;) {
            r.refill();
            const unsigned sym = cl.decode(r);
            if (sym < 16) {
               lengths[k++] = static_cast<unsigned char>(sym);
               continue;
            }
            unsigned char value = 0;
            int repeat;
            if (sym == 16) {
               if (k == 0) return false;
               value = lengths[k - 1];
               repeat = 3 + static_cast<int>(r.take(2));
            } else if (sym == 17) {
               repeat = 3 + static_cast<int>(r.take(3));
            } else {
               repeat = 11 + static_cast<int>(r.take(7));
            }
            if (k + repeat > nlit + ndist) return false;
            for (; repeat > 0; --repeat) lengths[k++] = value;
         }
         if (lengths[256] == 0) return false;
         if (!literal_code.build(lengths, nlit) || !distance_code.build(lengths + nlit, ndist)) return false;
      }
      const Decoder& literals = literal_code;
      const Decoder& distances = distance_code;
      for (;;) {
         // A refill leaves at least 56 bits: three literals' codes.
         if (r.count() < 15) r.refill();
         const unsigned sym = literals.decode(r);
         if (sym < 256) {
            if (out == end) return false;
            *out++ = static_cast<unsigned char>(sym);
            continue;
         }
         if (sym == 256) break;
         if (sym > 285) return false;
         const std::size_t len = length_base[sym - 257] + r.take(length_extra[sym - 257]);
         if (r.count() < 15) r.refill();
         const unsigned dsym = distances.decode(r);
         if (dsym >= 30) return false;
         const std::size_t dist = distance_base[dsym] + r.take(distance_extra[dsym]);
         if (dist > static_cast<std::size_t>(out - start) || len > static_cast<std::size_t>(end - out)) return false;
         const unsigned char* from = out - dist;
         if (dist == 1) {
            std::memset(out, out[-1], len);
         } else if (dist >= len) {
            std::memcpy(out, from, len);
         } else if (dist >= 8) {
            // Overlapping, but each 8 bytes read are whole before they are written.
            std::size_t k = 0;
            for (; k + 8 <= len; k += 8) std::memcpy(out + k, from + k, 8);
            for (; k < len; ++k) out[k] = from[k];
         } else {
            for (std::size_t k = 0; k < len; ++k) out[k] = from[k];
         }
         out += len;
      }
      if (r.overrun()) return false;
   }
   return out == end && !r.overrun() && r.consumed(in) == n;
}

#if defined(TESRAK_CHUNK_AVX2)
bool has_avx2()
{
   static const bool avx2 = __builtin_cpu_supports("avx2");
   return avx2;
}

// adler32_checksum's blocks, 32 bytes a vector (weights 32 .. 1 by
// pmaddubsw): takes the whole vectors of data[0, n), updating a and b.
__attribute__((target("avx2"))) void adler32_avx2(const unsigned char*& data, std::size_t& n, std::uint64_t& a,
                                                  std::uint64_t& b)
{
   const __m256i zero = _mm256_setzero_si256(), ones = _mm256_set1_epi16(1);
   const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                                            13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
   while (n >= 32) {
      const std::size_t vectors = std::min<std::size_t>(n / 32, 4096); // 32-bit weighted sums do not overflow
      __m256i s1 = zero, before = zero, weighted = zero;
      for (std::size_t t = 0; t < vectors; ++t) {
         const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 32 * t));
         before = _mm256_add_epi64(before, s1);
         s1 = _mm256_add_epi64(s1, _mm256_sad_epu8(x, zero));
         weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(x, weights), ones));
      }
      alignas(32) std::uint64_t sums[4], befores[4];
      alignas(32) std::uint32_t w[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(sums), s1);
      _mm256_store_si256(reinterpret_cast<__m256i*>(befores), before);
      _mm256_store_si256(reinterpret_cast<__m256i*>(w), weighted);
      std::uint64_t wsum = 0;
      for (std::uint32_t x : w) wsum += x;
      const std::uint64_t m = 32 * vectors;
      b = (b + m * a + 32 * (befores[0] + befores[1] + befores[2] + befores[3]) + wsum) % 65521;
      a = (a + sums[0] + sums[1] + sums[2] + sums[3]) % 65521;
      data += m;
      n -= m;
   }
}

// The sums of a vector's 64-bit and 32-bit lanes.
__attribute__((target("avx2"))) std::uint64_t sum64(__m256i v)
{
   alignas(32) std::uint64_t u[4];
   _mm256_store_si256(reinterpret_cast<__m256i*>(u), v);
   return u[0] + u[1] + u[2] + u[3];
}

__attribute__((target("avx2"))) std::uint64_t sum32(__m256i v)
{
   alignas(32) std::uint32_t u[8];
   _mm256_store_si256(reinterpret_cast<__m256i*>(u), v);
   std::uint64_t t = 0;
   for (std::uint32_t x : u) t += x;
   return t;
}

// fletcher32's blocks, 16 big-endian words a vector (weights 16 .. 1):
// takes the whole vectors of `words` words at data, updating the sums.
__attribute__((target("avx2"))) void fletcher32_avx2(const unsigned char*& data, std::size_t& words,
                                                     std::uint64_t& sum1, std::uint64_t& sum2, bool& nonzero)
{
   const __m256i zero = _mm256_setzero_si256(), low_bytes = _mm256_set1_epi16(0x00ff);
   const __m256i weights = _mm256_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
   while (words >= 16) {
      const std::size_t vectors = std::min<std::size_t>(words / 16, 4096); // 32-bit weighted sums do not overflow
      __m256i hi = zero, lo = zero, hi_before = zero, lo_before = zero, hi_weighted = zero, lo_weighted = zero;
      for (std::size_t t = 0; t < vectors; ++t) {
         const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 32 * t));
         const __m256i h = _mm256_and_si256(x, low_bytes), l = _mm256_srli_epi16(x, 8); // big-endian words
         hi_before = _mm256_add_epi64(hi_before, hi);
         lo_before = _mm256_add_epi64(lo_before, lo);
         hi = _mm256_add_epi64(hi, _mm256_sad_epu8(h, zero));
         lo = _mm256_add_epi64(lo, _mm256_sad_epu8(l, zero));
         hi_weighted = _mm256_add_epi32(hi_weighted, _mm256_madd_epi16(h, weights));
         lo_weighted = _mm256_add_epi32(lo_weighted, _mm256_madd_epi16(l, weights));
      }
      const std::uint64_t s1 = 256 * sum64(hi) + sum64(lo);
      const std::uint64_t s2 =
         16 * (256 * sum64(hi_before) + sum64(lo_before)) + 256 * sum32(hi_weighted) + sum32(lo_weighted);
      nonzero = nonzero || s1 != 0;
      sum2 = (sum2 + (16 * vectors) * sum1 + s2 % 65535) % 65535;
      sum1 = (sum1 + s1) % 65535;
      data += 32 * vectors;
      words -= 16 * vectors;
   }
}
#endif

void adler32_update(std::uint64_t& a, std::uint64_t& b, const unsigned char* data, std::size_t n);

} // namespace

template <class Bytes>
void encode_chunk(const void* values, std::size_t count, std::size_t value_size, int level, bool fast, Bytes& shuffled,
                  Bytes& out)
{
   const auto* in = static_cast<const unsigned char*>(values);
   const std::size_t bytes = count * value_size;
   shuffled.resize(bytes);

   if (fast && value_size == 8 && count > 0 && count <= 65535) {
      // As below, but the six low planes shuffled straight to where they
      // are stored, a block each (those that turn out not to be stored
      // then copied to the others).
      out.resize(stored_chunk_bound(bytes) + 8);
      unsigned char* planes[8];
      for (std::size_t b = 0; b < 8; ++b)
         planes[b] = b < 6 ? out.data() + kHeader + b * (count + 5) + 5 : shuffled.data() + b * count;
      shuffle8(in, count, planes);
      std::size_t noisy = 6;
      while (noisy > 0 && repetitive(planes[noisy - 1], count)) --noisy;
      for (std::size_t b = noisy; b < 6; ++b) std::memcpy(shuffled.data() + b * count, planes[b], count);
      std::uint64_t a = 1, s = 0;
      for (std::size_t b = 0; b < noisy; ++b) {
         unsigned char* h = planes[b] - 5;
         h[0] = 0; // not final, stored
         h[1] = static_cast<unsigned char>(count);
         h[2] = static_cast<unsigned char>(count >> 8);
         h[3] = static_cast<unsigned char>(~count);
         h[4] = static_cast<unsigned char>(~count >> 8);
         adler32_update(a, s, planes[b], count);
      }
      adler32_update(a, s, shuffled.data() + noisy * count, (8 - noisy) * count);
      unsigned char* o = out.data() + kHeader + noisy * (count + 5);
      o = rle_planes(shuffled.data() + noisy * count, count, 8 - noisy, o);
      const std::size_t end = static_cast<std::size_t>(o - out.data());
      zlib_header(0, out.data());
      const std::uint32_t sum = static_cast<std::uint32_t>(s << 16 | a);
      for (int b = 0; b < 4; ++b) out[end + static_cast<std::size_t>(b)] = static_cast<unsigned char>(sum >> (24 - 8 * b));
      out.resize(end + 4);
      return;
   }

   shuffle(in, count, value_size, shuffled.data());
   if (fast && value_size == 8) {
      // The little-endian low-order planes, up to the highest of them that
      // looks like noise, stored: a column of mostly round or repeated
      // values (a step length) has repetitive low planes, which run-length
      // deflate compresses to next to nothing. The stored blocks and the
      // run-length blocks are written here: zlib's level 0 would copy the
      // stored planes twice (into its window and out), and its run-length
      // deflate costs several times this one.
      out.resize(stored_chunk_bound(bytes) + 8);
      std::size_t noisy = 6;
      while (noisy > 0 && repetitive(shuffled.data() + (noisy - 1) * count, count)) --noisy;
      unsigned char* o = out.data() + kHeader;
      for (std::size_t b = 0; b < noisy; ++b) o = stored_blocks(shuffled.data() + b * count, count, o);
      o = rle_planes(shuffled.data() + noisy * count, count, 8 - noisy, o);
      const std::size_t end = static_cast<std::size_t>(o - out.data());
      zlib_header(0, out.data());
      const std::uint32_t sum = adler32_checksum(shuffled.data(), bytes);
      for (int b = 0; b < 4; ++b) out[end + static_cast<std::size_t>(b)] = static_cast<unsigned char>(sum >> (24 - 8 * b));
      out.resize(end + 4);
      return;
   }

   // A raw deflate stream inside a zlib wrapper made here: the same bytes
   // as zlib's wrapper, with the Adler-32 trailer taken by adler32_checksum() at
   // several times the speed of zlib's own.
   z_stream z{};
   if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::runtime_error("zlib deflateInit2 failed");
   // Room for the worst case at once (deflate's bound for these
   // parameters, the checksum appended later), so that the buffer is sized
   // once for the chunk size and reused, never grown by doubling.
   out.resize(stored_chunk_bound(bytes));
   try {
      deflate_step(z, shuffled.data(), bytes, Z_FINISH, out);
   } catch (...) {
      deflateEnd(&z);
      throw;
   }
   const std::size_t end = kHeader + z.total_out;
   deflateEnd(&z);
   zlib_header(level, out.data());
   if (out.size() < end + 4) out.resize(end + 4);
   const std::uint32_t sum = adler32_checksum(shuffled.data(), bytes);
   for (int b = 0; b < 4; ++b) out[end + static_cast<std::size_t>(b)] = static_cast<unsigned char>(sum >> (24 - 8 * b));
   out.resize(end + 4);
}

std::size_t stored_chunk_bound(std::size_t bytes)
{
   // Stored blocks cost 5 bytes each (of at least 16 KiB here), the zlib
   // wrapper 6, a block ended early by the switch of parameters a few more.
   return std::max<std::size_t>(compressBound(static_cast<uLong>(bytes)), bytes + bytes / 1024 + 64) + 4;
}

template <class Bytes>
bool decode_chunk(const unsigned char* stored, std::size_t n, std::size_t count, std::size_t value_size, bool deflated,
                  Bytes& scratch, unsigned char* values, bool check_stream)
{
   if (!stored_checksum_holds(stored, n)) return false;
   const std::size_t body = n - 4, bytes = count * value_size;
   if (!deflated) {
      if (body != bytes) return false;
      std::memcpy(values, stored, bytes);
      return true;
   }
   scratch.resize(std::max<std::size_t>(bytes, 1)); // inflate needs somewhere to write, even nothing
   z_stream z{};
   // The zlib wrapper's header is checked here and the raw stream inside
   // inflated; its Adler-32 trailer is checked, by adler32_checksum(), only with
   // check_stream: the checksum above covers those bytes.
   if (body < 6 || (stored[0] & 0x0f) != 8 || (stored[0] >> 4) > 7 || (stored[1] & 0x20) != 0 ||
       (static_cast<unsigned>(stored[0]) << 8 | stored[1]) % 31 != 0)
      return false;
   // The stream inflated here, or by zlib where it is one this inflater
   // leaves to zlib (or damaged).
   if (!inflate_stream(stored + 2, body - 6, scratch.data(), bytes)) {
      if (inflateInit2(&z, -15) != Z_OK) return false;
      z.next_in = const_cast<unsigned char*>(stored + 2);
      z.avail_in = static_cast<uInt>(body - 2);
      z.next_out = scratch.data();
      z.avail_out = static_cast<uInt>(bytes);
      const int rc = inflate(&z, Z_FINISH);
      const bool whole = rc == Z_STREAM_END && z.total_out == bytes && z.avail_in == 4u;
      inflateEnd(&z);
      if (!whole) return false;
   }
   if (check_stream) {
      const unsigned char* t = stored + body - 4;
      const std::uint32_t trailer = static_cast<std::uint32_t>(t[0]) << 24 | static_cast<std::uint32_t>(t[1]) << 16 |
                                    static_cast<std::uint32_t>(t[2]) << 8 | t[3];
      if (adler32_checksum(scratch.data(), bytes) != trailer) return false;
   }
   unshuffle(scratch.data(), count, value_size, values);
   return true;
}

namespace {

// Adler-32's two sums (a, b), taken on over n more bytes.
void adler32_update(std::uint64_t& a, std::uint64_t& b, const unsigned char* data, std::size_t n)
{
   // Exact sums over blocks, reduced modulo 65521 once a block: over a
   // block of m bytes, the second sum gains the first times m plus each
   // byte times the number of prefixes holding it.
#if defined(TESRAK_CHUNK_AVX2)
   if (has_avx2()) adler32_avx2(data, n, a, b);
#endif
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
}

} // namespace

std::uint32_t adler32_checksum(const unsigned char* data, std::size_t n)
{
   std::uint64_t a = 1, b = 0;
   adler32_update(a, b, data, n);
   return static_cast<std::uint32_t>(b << 16 | a);
}

bool stored_checksum_holds(const unsigned char* stored, std::size_t n)
{
   if (n < 4) return false;
   const std::size_t body = n - 4;
   std::uint32_t sum = 0;
   for (int b = 3; b >= 0; --b) sum = sum << 8 | stored[body + static_cast<std::size_t>(b)];
   return fletcher32(stored, body) == sum;
}

std::uint32_t fletcher32(const unsigned char* data, std::size_t n)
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
#if defined(TESRAK_CHUNK_AVX2)
   if (has_avx2()) fletcher32_avx2(data, words, sum1, sum2, nonzero);
#endif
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

template <class Bytes>
void append_fletcher32(Bytes& out)
{
   const std::uint32_t c = fletcher32(out.data(), out.size());
   for (int b = 0; b < 4; ++b) out.push_back(static_cast<unsigned char>(c >> (8 * b)));
}

#define TESRAK_CHUNK_BYTES(Bytes)                                                                                     \
   template void encode_chunk(const void*, std::size_t, std::size_t, int, bool, Bytes&, Bytes&);                     \
   template bool decode_chunk(const unsigned char*, std::size_t, std::size_t, std::size_t, bool, Bytes&,             \
                              unsigned char*, bool);                                                                 \
   template void append_fletcher32(Bytes&);
TESRAK_CHUNK_BYTES(std::vector<unsigned char>)
TESRAK_CHUNK_BYTES(UnsharedBytes)
#undef TESRAK_CHUNK_BYTES

} // namespace Tesrak::io
