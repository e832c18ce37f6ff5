// The chunk codec against zlib itself: the fast encoding is a zlib stream
// that inflates to HDF5's shuffled planes, within the room the writer gives
// a chunk; every value size is shuffled and unshuffled as HDF5 does; and a
// damaged chunk whose Fletcher32 was made to hold again is refused exactly
// when zlib refuses its stream.
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/ChunkEncoder.h"

namespace {

using namespace Tesrak::io;

// HDF5's shuffle, byte by byte.
std::vector<unsigned char> planes_of(const std::vector<unsigned char>& values, std::size_t value_size)
{
   const std::size_t count = values.size() / value_size;
   std::vector<unsigned char> planes(values.size());
   for (std::size_t i = 0; i < count; ++i)
      for (std::size_t b = 0; b < value_size; ++b) planes[b * count + i] = values[i * value_size + b];
   return planes;
}

std::vector<unsigned char> doubles(const std::vector<double>& v)
{
   std::vector<unsigned char> bytes(v.size() * 8);
   if (!v.empty()) std::memcpy(bytes.data(), v.data(), bytes.size());
   return bytes;
}

// Columns of the kinds a batch holds, of n values.
std::vector<std::pair<std::string, std::vector<double>>> columns(std::size_t n)
{
   std::mt19937_64 gen(11);
   std::uniform_real_distribution<double> u(0, 1);
   std::vector<std::pair<std::string, std::vector<double>>> c;
   const auto add = [&](const char* name, auto f) {
      std::vector<double> v(n);
      for (std::size_t i = 0; i < n; ++i) v[i] = f(i);
      c.emplace_back(name, std::move(v));
   };
   add("positions", [&](std::size_t i) { return 1000 * std::sin(1e-3 * static_cast<double>(i)) + u(gen); });
   add("losses", [&](std::size_t) { return 0.1 - 0.03 * std::log(u(gen) + 1e-9); });
   add("steps", [&](std::size_t i) { return i % 97 == 96 ? u(gen) : 0.5; }); // every plane repetitive
   add("zeros", [&](std::size_t) { return 0.0; });
   add("noise", [&](std::size_t) {
      std::uint64_t bits = gen();
      double d;
      std::memcpy(&d, &bits, 8);
      return d;
   });
   // Runs of every length about the matches' limits (2, 3, 258, 259),
   // in every plane, between noise.
   add("runs", [&](std::size_t i) {
      static const std::size_t lengths[] = {1, 2, 3, 4, 257, 258, 259, 517, 30};
      std::size_t k = i, r = 0;
      for (;; r = (r + 1) % 9) {
         if (k < lengths[r] + 1) break;
         k -= lengths[r] + 1;
      }
      return k == 0 ? u(gen) : 0.25 * static_cast<double>(r + 1);
   });
   return c;
}

TEST(ChunkCodec, FastStreamInflatesToThePlanesWithinTheBound)
{
   // Chunk sizes about 16 values (the shuffle's vectors) and a plane of
   // more than 65535 bytes (several stored blocks for one plane).
   for (std::size_t count : {0, 1, 2, 3, 15, 16, 17, 100, 4097, 32768, 70001}) {
      for (const auto& [name, column] : columns(count)) {
         const std::vector<unsigned char> values = doubles(column), planes = planes_of(values, 8);
         std::vector<unsigned char> scratch, out, again;
         encode_chunk(values.data(), count, 8, 1, true, scratch, out);
         const std::string what = name + " of " + std::to_string(count);
         EXPECT_LE(out.size() + 4, stored_chunk_bound(values.size())) << what;
         std::vector<unsigned char> back(planes.size() + 1);
         uLongf n = back.size();
         ASSERT_EQ(uncompress(back.data(), &n, out.data(), out.size()), Z_OK) << what;
         back.resize(n);
         EXPECT_EQ(back, planes) << what;
         encode_chunk(values.data(), count, 8, 1, true, scratch, again);
         EXPECT_EQ(again, out) << what; // the same bytes every time
         append_fletcher32(out);
         std::vector<unsigned char> decoded(values.size());
         EXPECT_TRUE(decode_chunk(out.data(), out.size(), count, 8, true, scratch, decoded.data())) << what;
         EXPECT_EQ(decoded, values) << what;
      }
   }
}

TEST(ChunkCodec, CodesLongerThanDeflatesLimitAreCut)
{
   // The top bytes with frequencies of the Fibonacci numbers, in no
   // order: a minimum-redundancy code for them is 24 bits deep, deflate
   // allows 15.
   std::vector<unsigned char> top;
   for (std::uint64_t a = 1, b = 1, symbol = 0; symbol < 25; ++symbol) {
      top.insert(top.end(), a, static_cast<unsigned char>(symbol * 7));
      b += a;
      a = b - a;
   }
   std::mt19937_64 gen(2);
   std::shuffle(top.begin(), top.end(), gen);
   std::vector<double> v(top.size());
   for (std::size_t i = 0; i < v.size(); ++i) {
      const std::uint64_t bits = (gen() >> 8) | static_cast<std::uint64_t>(top[i]) << 56;
      std::memcpy(&v[i], &bits, 8);
   }
   const std::vector<unsigned char> values = doubles(v), planes = planes_of(values, 8);
   std::vector<unsigned char> scratch, out;
   encode_chunk(values.data(), v.size(), 8, 1, true, scratch, out);
   std::vector<unsigned char> back(planes.size());
   uLongf n = back.size();
   ASSERT_EQ(uncompress(back.data(), &n, out.data(), out.size()), Z_OK);
   EXPECT_EQ(back, planes);
   // The skewed plane compressed (2 bits a byte or so), not stored.
   EXPECT_LT(out.size(), values.size() - top.size() / 2);
}

TEST(ChunkCodec, EveryValueSizeIsShuffledAsHdf5Does)
{
   // Against compress2 of the planes shuffled byte by byte, and back.
   std::mt19937_64 gen(4);
   for (std::size_t value_size : {1, 2, 3, 4, 8, 12, 16}) {
      for (std::size_t count : {0, 1, 15, 16, 17, 33, 1000}) {
         std::vector<unsigned char> values(count * value_size);
         for (auto& b : values) b = static_cast<unsigned char>(gen() % 5 == 0 ? gen() : 7);
         const std::vector<unsigned char> planes = planes_of(values, value_size);
         std::vector<unsigned char> scratch, out, reference(compressBound(planes.size()));
         encode_chunk(values.data(), count, value_size, 6, false, scratch, out);
         uLongf n = reference.size();
         ASSERT_EQ(compress2(reference.data(), &n, planes.data(), planes.size(), 6), Z_OK);
         reference.resize(n);
         const std::string what = std::to_string(count) + " values of " + std::to_string(value_size) + " bytes";
         EXPECT_EQ(out, reference) << what;
         append_fletcher32(out);
         std::vector<unsigned char> decoded(values.size() + 1, 0xaa);
         EXPECT_TRUE(decode_chunk(out.data(), out.size(), count, value_size, true, scratch, decoded.data())) << what;
         decoded.pop_back();
         EXPECT_EQ(decoded, values) << what;
      }
   }
}

// Whether zlib takes the zlib stream of a stored chunk (its last 4 bytes
// the Fletcher32) as exactly `bytes` bytes, its Adler-32 checked.
bool zlib_takes(const std::vector<unsigned char>& stored, std::size_t bytes)
{
   std::vector<unsigned char> back(bytes + 1);
   uLongf n = back.size();
   uLong consumed = stored.size() - 4;
   return uncompress2(back.data(), &n, stored.data(), &consumed) == Z_OK && n == bytes &&
          consumed == stored.size() - 4;
}

// The stored chunk with its Fletcher32 made to hold again.
std::vector<unsigned char> resealed(std::vector<unsigned char> stored)
{
   stored.resize(stored.size() - 4);
   append_fletcher32(stored);
   return stored;
}

TEST(ChunkCodec, DamagedChunksAreRefusedAsZlibRefusesThem)
{
   // A chunk of stored planes and run-length deflated ones, damaged in
   // every byte of the wrapper's header, of the stored blocks' headers
   // (type, LEN, NLEN), of the compressed blocks' first bytes (their
   // headers and code lengths), of the trailer, and at random elsewhere;
   // truncated; with a stored block's LEN and NLEN changed together; with
   // a byte dropped or added at a block boundary. Each is resealed (its
   // Fletcher32 made to hold), so that the stream itself is checked, and
   // refused exactly when zlib's uncompress refuses it or makes other than
   // the chunk's bytes; unsealed, every damage is refused by the checksum.
   const std::size_t count = 2000;
   std::vector<double> v(count);
   for (std::size_t i = 0; i < count; ++i) v[i] = 300 + 0.37 * static_cast<double>(i) + std::sin(i * 1.7);
   const std::vector<unsigned char> values = doubles(v);
   std::vector<unsigned char> scratch, chunk, decoded(values.size());
   encode_chunk(values.data(), count, 8, 1, true, scratch, chunk);
   append_fletcher32(chunk);
   ASSERT_TRUE(decode_chunk(chunk.data(), chunk.size(), count, 8, true, scratch, decoded.data()));

   // The block boundaries: stored blocks of one plane each (5-byte
   // headers), then the compressed planes.
   std::vector<std::size_t> headers;
   std::size_t at = 2;
   while (at < chunk.size() && (chunk[at] & 7) == 0) {
      headers.push_back(at);
      at += 5 + (chunk[at + 1] | static_cast<std::size_t>(chunk[at + 2]) << 8);
   }
   ASSERT_EQ(headers.size(), 6u); // the six noisy planes
   const std::size_t compressed = at, trailer = chunk.size() - 8;

   std::vector<std::pair<std::string, std::vector<unsigned char>>> damaged;
   const auto flip = [&](std::size_t k, unsigned char mask, const char* what) {
      auto d = chunk;
      d[k] ^= mask;
      damaged.emplace_back(std::string(what) + " byte " + std::to_string(k) + " ^ " + std::to_string(mask), d);
   };
   for (unsigned char mask : {0x01, 0x02, 0x04, 0x10, 0x80, 0xff}) {
      for (std::size_t k : {0, 1}) flip(k, mask, "header");
      for (std::size_t h : headers)
         for (std::size_t k = h; k < h + 5; ++k) flip(k, mask, "stored block");
      for (std::size_t k = compressed; k < compressed + 40; ++k) flip(k, mask, "compressed block");
      for (std::size_t k = trailer; k < trailer + 4; ++k) flip(k, mask, "Adler-32");
   }
   std::mt19937_64 gen(9);
   for (int r = 0; r < 400; ++r) flip(2 + gen() % (chunk.size() - 6), static_cast<unsigned char>(1 + gen() % 255), "random");
   for (int r = 0; r < 800; ++r)
      flip(compressed + gen() % (trailer - compressed), static_cast<unsigned char>(1 << gen() % 8), "compressed");
   for (std::size_t cut : {1, 2, 4, 5, 6, 7, 100, 5000}) {
      auto d = chunk;
      d.erase(d.end() - 4 - static_cast<std::ptrdiff_t>(cut), d.end() - 4);
      damaged.emplace_back("cut by " + std::to_string(cut), d);
   }
   for (std::size_t h : headers) {
      // LEN and NLEN agreeing on a length one byte short, and one long.
      for (int delta : {-1, 1}) {
         auto d = chunk;
         const unsigned len = (d[h + 1] | d[h + 2] << 8) + static_cast<unsigned>(delta);
         d[h + 1] = static_cast<unsigned char>(len);
         d[h + 2] = static_cast<unsigned char>(len >> 8);
         d[h + 3] = static_cast<unsigned char>(~len);
         d[h + 4] = static_cast<unsigned char>(~len >> 8);
         damaged.emplace_back("stored length " + std::to_string(delta) + " at " + std::to_string(h), d);
      }
      auto dropped = chunk, added = chunk;
      dropped.erase(dropped.begin() + static_cast<std::ptrdiff_t>(h) + 5);
      added.insert(added.begin() + static_cast<std::ptrdiff_t>(h) + 5, 0x55);
      damaged.emplace_back("byte dropped at " + std::to_string(h), dropped);
      damaged.emplace_back("byte added at " + std::to_string(h), added);
   }
   {
      auto d = chunk; // the last stored block made final: the stream ends early
      d[headers.back()] |= 1;
      damaged.emplace_back("stored block final", d);
   }

   std::size_t refused = 0;
   for (const auto& [what, d] : damaged) {
      if (d != chunk && d.size() == chunk.size()) {
         EXPECT_FALSE(decode_chunk(d.data(), d.size(), count, 8, true, scratch, decoded.data())) << what;
      }
      const auto sealed = resealed(d);
      const bool taken = zlib_takes(sealed, values.size());
      EXPECT_EQ(decode_chunk(sealed.data(), sealed.size(), count, 8, true, scratch, decoded.data()), taken) << what;
      refused += !taken;
   }
   // Most of the damage is of the stream's structure, refused even where
   // the Adler-32 is not checked.
   EXPECT_GT(refused, damaged.size() / 2);
   for (const auto& [what, d] : damaged) {
      const auto sealed = resealed(d);
      std::vector<unsigned char> back(values.size() + 1);
      uLongf n = back.size();
      z_stream z{};
      ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
      z.next_in = const_cast<unsigned char*>(sealed.data() + 2);
      z.avail_in = static_cast<uInt>(sealed.size() - 6);
      z.next_out = back.data();
      z.avail_out = static_cast<uInt>(n);
      const int rc = inflate(&z, Z_FINISH);
      const bool header = (sealed[0] & 0x0f) == 8 && (sealed[0] >> 4) <= 7 && (sealed[1] & 0x20) == 0 &&
                          (sealed[0] << 8 | sealed[1]) % 31 == 0;
      const bool stream = header && rc == Z_STREAM_END && z.total_out == values.size() && z.avail_in == 4;
      inflateEnd(&z);
      EXPECT_EQ(decode_chunk(sealed.data(), sealed.size(), count, 8, true, scratch, decoded.data(), false), stream)
         << what << " (the stream's checksum unchecked)";
      if (stream) { // what zlib made of it, unshuffled
         for (std::size_t i = 0; i < count; ++i)
            for (std::size_t b = 0; b < 8; ++b) EXPECT_EQ(decoded[8 * i + b], back[b * count + i]) << what;
      }
   }
}

} // namespace
