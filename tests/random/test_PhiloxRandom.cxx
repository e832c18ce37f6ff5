#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "tesrak/random/PhiloxRandom.h"

namespace {

using Tesrak::PhiloxRandom;

// Known answers of Philox4x32-10 published with Random123 (D. E. Shaw
// Research, file tests/kat_vectors, the three "philox4x32 10" lines):
// counter (4 words), key (2 words) -> output (4 words).
struct KnownAnswer {
   const char* name;
   std::uint32_t counter[4];
   std::uint32_t key[2];
   std::uint32_t expected[4];
};

const KnownAnswer kKnownAnswers[] = {
   {"zeros", {0, 0, 0, 0}, {0, 0}, {0x6627e8d5, 0xe169c58d, 0xbc57ac4c, 0x9b00dbd8}},
   {"ones",
    {0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff},
    {0xffffffff, 0xffffffff},
    {0x408f276d, 0x41c83b0e, 0xa20bc7c6, 0x6d5451fd}},
   {"digits of pi",
    {0x243f6a88, 0x85a308d3, 0x13198a2e, 0x03707344},
    {0xa4093822, 0x299f31d0},
    {0xd16cfe09, 0x94fdcceb, 0x5001e420, 0x24126ea1}},
};

TEST(PhiloxRandom, BlockReproducesThePublishedKnownAnswers)
{
   for (const auto& c : kKnownAnswers) {
      std::uint32_t out[4];
      PhiloxRandom::block(c.counter, c.key, out);
      for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.expected[i]) << c.name << ", word " << i;
   }
}

// The generator's layout: key = (seed lo, seed hi), counter = (block lo,
// block hi, stream lo, stream hi), the four words of a block drawn in order.
// Seed 0, stream 0 starts with the all-zeros known answer.
TEST(PhiloxRandom, StreamsAreBlocksOfTheDocumentedCounter)
{
   PhiloxRandom zero(0, 0);
   for (const std::uint32_t w : kKnownAnswers[0].expected) EXPECT_EQ(zero.next_uint32(), w);

   const std::uint64_t seed = 0x299f31d0a4093822u, stream = 0x0370734413198a2eu;
   PhiloxRandom r(seed, stream);
   const std::uint32_t key[2] = {0xa4093822, 0x299f31d0};
   for (std::uint32_t b = 0; b < 3; ++b) {
      const std::uint32_t counter[4] = {b, 0, 0x13198a2e, 0x03707344};
      std::uint32_t out[4];
      PhiloxRandom::block(counter, key, out);
      for (int i = 0; i < 4; ++i) EXPECT_EQ(r.next_uint32(), out[i]) << "block " << b << ", word " << i;
   }
}

std::vector<double> Draw(TRandom& r, int n)
{
   std::vector<double> v(n);
   for (auto& x : v) x = r.Rndm();
   return v;
}

TEST(PhiloxRandom, SameSeedAndStreamRepeatTheSequence)
{
   PhiloxRandom a(42, 7), b(42, 7);
   const auto first = Draw(a, 1000);
   EXPECT_EQ(Draw(b, 1000), first);
   EXPECT_NE(Draw(*std::make_unique<PhiloxRandom>(42, 8), 1000), first);
   EXPECT_NE(Draw(*std::make_unique<PhiloxRandom>(43, 7), 1000), first);

   // set_stream restarts a stream from its first block.
   a.set_stream(7);
   EXPECT_EQ(Draw(a, 1000), first);
   EXPECT_EQ(a.stream(), 7u);
   EXPECT_EQ(a.seed(), 42u);
}

TEST(PhiloxRandom, DiscardSkipsAsManyDrawsAndPositionCountsThem)
{
   // Skips that start and end inside a block, on block boundaries, and cross
   // many blocks at once.
   const std::uint64_t skips[] = {0, 1, 2, 3, 4, 5, 7, 8, 1000, 1001};
   for (const int before : {0, 1, 3, 4, 6}) {
      for (const std::uint64_t n : skips) {
         PhiloxRandom skipped(3, 9), drawn(3, 9);
         for (int i = 0; i < before; ++i) {
            skipped.next_uint32();
            drawn.next_uint32();
         }
         skipped.discard(n);
         for (std::uint64_t i = 0; i < n; ++i) drawn.next_uint32();
         EXPECT_EQ(skipped.position(), before + n);
         EXPECT_EQ(drawn.position(), before + n);
         for (int i = 0; i < 9; ++i)
            ASSERT_EQ(skipped.next_uint32(), drawn.next_uint32()) << before << " then " << n << ", draw " << i;
      }
   }
}

TEST(PhiloxRandom, SetSeedRestartsStreamZeroAndZeroIsAnOrdinarySeed)
{
   for (const std::uint64_t seed : {std::uint64_t{0}, std::uint64_t{5}, std::uint64_t{0x123456789abcdefu}}) {
      PhiloxRandom fresh(seed, 0);
      PhiloxRandom r(99, 3);
      Draw(r, 5);
      r.SetSeed(seed);
      EXPECT_EQ(r.seed(), seed);
      EXPECT_EQ(r.stream(), 0u);
      EXPECT_EQ(r.GetSeed(), static_cast<UInt_t>(seed)); // TRandom reports 32 bits
      EXPECT_EQ(Draw(r, 100), Draw(fresh, 100)) << "seed " << seed;
   }
}

TEST(PhiloxRandom, RndmIsTheMiddleOfTheOutputsBinAndStrictlyInsideTheUnitInterval)
{
   // The extreme outputs map to 2^-33 and 1 - 2^-33, both exact doubles.
   const double inv = std::ldexp(1.0, -32);
   EXPECT_EQ((0.0 + 0.5) * inv, std::ldexp(1.0, -33));
   EXPECT_EQ((4294967295.0 + 0.5) * inv, 1.0 - std::ldexp(1.0, -33));

   PhiloxRandom r(2024, 1), raw(2024, 1);
   double lo = 1, hi = 0;
   for (int i = 0; i < 1000000; ++i) {
      const double u = r.Rndm();
      ASSERT_EQ(u, (static_cast<double>(raw.next_uint32()) + 0.5) * inv);
      lo = std::min(lo, u);
      hi = std::max(hi, u);
   }
   EXPECT_GT(lo, 0.0);
   EXPECT_LT(hi, 1.0);
}

// Pearson's chi-square of n uniforms in k equal bins: k - 1 degrees of
// freedom, mean k - 1 and standard deviation sqrt(2 (k - 1)); accepted
// within 5 standard deviations.
TEST(PhiloxRandom, UniformByChiSquareOverSeedsAndStreams)
{
   struct Case {
      std::uint64_t seed, stream;
   };
   const Case cases[] = {{0, 0}, {1, 0}, {1, 1}, {0xffffffffffffffffu, 0xffffffffffffffffu}, {12345, std::uint64_t{1} << 40}};
   const int n = 1000000, k = 1000;
   const double dof = k - 1, tol = 5 * std::sqrt(2 * dof);
   for (const auto& c : cases) {
      PhiloxRandom r(c.seed, c.stream);
      std::vector<int> counts(k, 0);
      for (int i = 0; i < n; ++i) ++counts[static_cast<int>(r.Rndm() * k)];
      const double expected = double(n) / k;
      double chi2 = 0;
      for (const int m : counts) chi2 += (m - expected) * (m - expected) / expected;
      EXPECT_NEAR(chi2, dof, tol) << "seed " << c.seed << ", stream " << c.stream;
   }
}

// Correlation coefficient of two uniform sequences, each of n draws: for
// independent sequences its standard deviation is 1/sqrt(n); accepted
// within 5 of them. Neighbouring streams and seeds differ in a single
// counter or key bit, the closest any two generators of a run come, and the
// lags cover the words inside one block and across blocks.
double Correlation(const std::vector<double>& a, const std::vector<double>& b, int lag)
{
   const std::size_t n = a.size() - lag;
   double sa = 0, sb = 0, sab = 0, saa = 0, sbb = 0;
   for (std::size_t i = 0; i < n; ++i) {
      const double x = a[i], y = b[i + lag];
      sa += x;
      sb += y;
      sab += x * y;
      saa += x * x;
      sbb += y * y;
   }
   const double cov = sab / n - (sa / n) * (sb / n);
   return cov / std::sqrt((saa / n - (sa / n) * (sa / n)) * (sbb / n - (sb / n) * (sb / n)));
}

TEST(PhiloxRandom, NeighbouringStreamsAndSeedsAreUncorrelated)
{
   struct Pair {
      const char* name;
      std::uint64_t seed_a, stream_a, seed_b, stream_b;
   };
   const Pair pairs[] = {
      {"streams 0 and 1", 7, 0, 7, 1},
      {"streams 1 and 2^32 + 1", 7, 1, 7, (std::uint64_t{1} << 32) + 1},
      {"seeds 7 and 6, stream 3", 7, 3, 6, 3},
      {"seeds 0 and 2^32", 0, 0, std::uint64_t{1} << 32, 0},
   };
   const int n = 500000;
   const double tol = 5 / std::sqrt(double(n));
   for (const auto& p : pairs) {
      PhiloxRandom a(p.seed_a, p.stream_a), b(p.seed_b, p.stream_b);
      const auto ua = Draw(a, n + 8), ub = Draw(b, n + 8);
      for (const int lag : {0, 1, 3, 4, 5}) {
         EXPECT_NEAR(Correlation(ua, ub, lag), 0.0, tol) << p.name << ", lag " << lag;
         EXPECT_NEAR(Correlation(ub, ua, lag), 0.0, tol) << p.name << ", lag -" << lag;
      }
   }
   // Within one stream, the words of a block and of neighbouring blocks.
   PhiloxRandom r(7, 0);
   const auto u = Draw(r, n + 8);
   for (const int lag : {1, 2, 3, 4, 5}) EXPECT_NEAR(Correlation(u, u, lag), 0.0, tol) << "serial, lag " << lag;
}

TEST(PhiloxRandom, TheBaseDistributionsDrawFromIt)
{
   // Mean and variance of N(2, 0.5^2): standard errors 0.5/sqrt(n) and
   // 0.25 sqrt(2/n); 5 of them.
   PhiloxRandom r(11, 2);
   const int n = 200000;
   double s = 0, ss = 0;
   for (int i = 0; i < n; ++i) {
      const double x = r.Gaus(2.0, 0.5);
      s += x;
      ss += x * x;
   }
   const double mean = s / n, var = ss / n - mean * mean;
   EXPECT_NEAR(mean, 2.0, 5 * 0.5 / std::sqrt(double(n)));
   EXPECT_NEAR(var, 0.25, 5 * 0.25 * std::sqrt(2.0 / n));
}

} // namespace
