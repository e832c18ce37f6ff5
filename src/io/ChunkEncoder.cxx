#include "io/ChunkEncoder.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace Tesrak::io {

namespace {

void deflate_step(z_stream& z, const unsigned char* in, std::size_t n, int flush, std::vector<unsigned char>& out)
{
   z.next_in = const_cast<unsigned char*>(in);
   z.avail_in = static_cast<uInt>(n);
   for (;;) {
      if (out.size() - z.total_out < 65536) out.resize(out.size() + 65536 + n / 2);
      z.next_out = out.data() + z.total_out;
      z.avail_out = static_cast<uInt>(out.size() - z.total_out);
      const int rc = deflate(&z, flush);
      if (rc == Z_STREAM_END) return;
      if (rc != Z_OK && rc != Z_BUF_ERROR) throw std::runtime_error("zlib deflate failed: " + std::to_string(rc));
      if (z.avail_in == 0 && z.avail_out != 0 && flush != Z_FINISH) return;
   }
}

// Whether most of the n bytes at p repeat the one before, as the low-order
// bytes of round or repeated values do (noise repeats one in 256).
bool repetitive(const unsigned char* p, std::size_t n)
{
   std::size_t repeats = 0;
   for (std::size_t i = 1; i < n; ++i) repeats += p[i] == p[i - 1];
   return 2 * repeats > n;
}

} // namespace

void encode_chunk(const void* values, std::size_t count, std::size_t value_size, int level, bool fast,
                  std::vector<unsigned char>& shuffled, std::vector<unsigned char>& out)
{
   const auto* in = static_cast<const unsigned char*>(values);
   const std::size_t bytes = count * value_size;
   shuffled.resize(bytes);
   if (value_size == 8) {
      // One pass over the values, eight output streams: several times
      // faster than eight strided passes.
      unsigned char* planes[8];
      for (std::size_t b = 0; b < 8; ++b) planes[b] = shuffled.data() + b * count;
      for (std::size_t i = 0; i < count; ++i) {
         std::uint64_t v;
         std::memcpy(&v, in + 8 * i, 8);
         for (std::size_t b = 0; b < 8; ++b) planes[b][i] = static_cast<unsigned char>(v >> (8 * b));
      }
   } else {
      for (std::size_t b = 0; b < value_size; ++b) {
         unsigned char* plane = shuffled.data() + b * count;
         for (std::size_t i = 0; i < count; ++i) plane[i] = in[i * value_size + b];
      }
   }

   const bool split = fast && value_size == 8;
   z_stream z{};
   if (deflateInit2(&z, split ? 0 : level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::runtime_error("zlib deflateInit2 failed");
   out.resize(std::max(out.capacity(), bytes / 2 + 1024));
   try {
      if (split) {
         // The little-endian low-order planes, up to the highest of them
         // that looks like noise: a column of mostly round or repeated
         // values (a step length) has repetitive low planes, which run-length
         // deflate compresses to next to nothing.
         std::size_t noisy = 6;
         while (noisy > 0 && repetitive(shuffled.data() + (noisy - 1) * count, count)) --noisy;
         const std::size_t stored = noisy * count;
         deflate_step(z, shuffled.data(), stored, Z_NO_FLUSH, out);
         // Switching parameters ends the stored block; what follows is
         // compressed. deflateParams needs output room for that block.
         for (;;) {
            if (out.size() - z.total_out < 65536 + stored) out.resize(z.total_out + 65536 + stored);
            z.next_out = out.data() + z.total_out;
            z.avail_out = static_cast<uInt>(out.size() - z.total_out);
            const int rc = deflateParams(&z, 1, Z_RLE);
            if (rc == Z_OK) break;
            if (rc != Z_BUF_ERROR) throw std::runtime_error("zlib deflateParams failed: " + std::to_string(rc));
         }
         deflate_step(z, shuffled.data() + stored, bytes - stored, Z_FINISH, out);
      } else {
         deflate_step(z, shuffled.data(), bytes, Z_FINISH, out);
      }
   } catch (...) {
      deflateEnd(&z);
      throw;
   }
   out.resize(z.total_out);
   deflateEnd(&z);
}

std::uint32_t fletcher32(const unsigned char* data, std::size_t n)
{
   std::uint32_t sum1 = 0, sum2 = 0;
   // 360 words at a time keep both sums below 2^32 before they are folded.
   for (std::size_t words = n / 2; words > 0;) {
      std::size_t run = std::min<std::size_t>(words, 360);
      words -= run;
      for (; run > 0; --run, data += 2) {
         sum1 += static_cast<std::uint32_t>(data[0]) << 8 | data[1];
         sum2 += sum1;
      }
      sum1 = (sum1 & 0xffff) + (sum1 >> 16);
      sum2 = (sum2 & 0xffff) + (sum2 >> 16);
   }
   if (n % 2) {
      sum1 += static_cast<std::uint32_t>(*data) << 8;
      sum2 += sum1;
      sum1 = (sum1 & 0xffff) + (sum1 >> 16);
      sum2 = (sum2 & 0xffff) + (sum2 >> 16);
   }
   sum1 = (sum1 & 0xffff) + (sum1 >> 16);
   sum2 = (sum2 & 0xffff) + (sum2 >> 16);
   return sum2 << 16 | sum1;
}

void append_fletcher32(std::vector<unsigned char>& out)
{
   const std::uint32_t c = fletcher32(out.data(), out.size());
   for (int b = 0; b < 4; ++b) out.push_back(static_cast<unsigned char>(c >> (8 * b)));
}

} // namespace Tesrak::io
