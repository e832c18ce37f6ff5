#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "TRandom3.h"
#include "fluctuations/VavilovColumnSums.h"
#include "tesrak/fluctuations/Vavilov.h"
#include "tesrak/fluctuations/VavilovSampler.h"

namespace {

using Tesrak::vavilov_cdf;
using Tesrak::vavilov_restricted_cdf;
using Tesrak::VavilovSampler;

// Parameters drawn uniformly in ln kappa and beta2: almost surely between
// the table's nodes in both.
struct Parameters {
   double kappa, beta2;
};

std::vector<Parameters> randomParameters(int n, unsigned seed)
{
   std::mt19937 g(seed);
   std::uniform_real_distribution<double> uniform(0, 1);
   std::vector<Parameters> v;
   for (int i = 0; i < n; ++i)
      v.push_back({std::exp(std::log(0.01) + uniform(g) * std::log(1000.0)), uniform(g)});
   return v;
}

TEST(VavilovSampler, QuantileInvertsTheRestrictedDistributionBetweenNodes)
{
   // Interpolation in kappa, beta2 and u: measured worst 1.2e-5 over 40000
   // random points; the bound is 1e-4. The u include both tails.
   const VavilovSampler& sampler = VavilovSampler::instance();
   std::mt19937 g(20261222);
   std::uniform_real_distribution<double> uniform(0, 1);
   double worst = 0;
   for (const Parameters& p : randomParameters(150, 7)) {
      SCOPED_TRACE(testing::Message() << "kappa " << p.kappa << " beta2 " << p.beta2);
      for (int i = 0; i < 24; ++i) {
         const double u = i < 4 ? 0.001 + 0.01 * uniform(g) : i < 8 ? 0.999 - 0.03 * uniform(g) : 0.001 + 0.998 * uniform(g);
         const double error = std::fabs(vavilov_restricted_cdf(sampler.quantile(u, p.kappa, p.beta2), p.kappa, p.beta2) - u);
         EXPECT_LE(error, 1e-4) << "u " << u;
         worst = std::max(worst, error);
      }
   }
   RecordProperty("worst_probability_error", std::to_string(worst));
}

// The lambda with F_r(lambda) = u, by bisection on the exact distribution
// function: independent of the sampler's table.
double exactQuantile(double u, const Parameters& p)
{
   double lo = VavilovSampler::kLow, hi = VavilovSampler::kHigh;
   for (int i = 0; i < 60; ++i) {
      const double mid = 0.5 * (lo + hi);
      (vavilov_restricted_cdf(mid, p.kappa, p.beta2) < u ? lo : hi) = mid;
   }
   return 0.5 * (lo + hi);
}

TEST(VavilovSampler, SamplesFollowTheRestrictedDistribution)
{
   // n draws with gRandom (fixed seed) counted in bins of the exact F_r:
   // 0.001 and 0.999 at the ends, 20 equal bins between. Each count is
   // binomial(n, p); it must lie within 5 sigma (a false alarm has
   // probability ~1e-4 over the 88 bins) plus n * 2e-4 for the table's
   // interpolation error, 1e-4 at either edge of a bin.
   const int n = 500000;
   std::vector<double> edges = {0.0, 0.001};
   for (int i = 1; i < 20; ++i) edges.push_back(i / 20.0);
   edges.push_back(0.999);
   edges.push_back(1.0);
   const Parameters cases[] = {{0.0137, 0.31}, {0.071, 0.83}, {0.93, 0.46}, {6.3, 0.07}};
   const VavilovSampler& sampler = VavilovSampler::instance();
   gRandom->SetSeed(4357);
   for (const Parameters& p : cases) {
      SCOPED_TRACE(testing::Message() << "kappa " << p.kappa << " beta2 " << p.beta2);
      std::vector<double> cuts;
      for (std::size_t i = 1; i + 1 < edges.size(); ++i) cuts.push_back(exactQuantile(edges[i], p));
      std::vector<int> counts(edges.size() - 1, 0);
      for (int i = 0; i < n; ++i) {
         const double x = sampler.sample(p.kappa, p.beta2, *gRandom);
         ASSERT_TRUE(x >= VavilovSampler::kLow && x <= VavilovSampler::kHigh) << x;
         ++counts[std::upper_bound(cuts.begin(), cuts.end(), x) - cuts.begin()];
      }
      for (std::size_t b = 0; b < counts.size(); ++b) {
         const double prob = edges[b + 1] - edges[b];
         const double sigma = std::sqrt(n * prob * (1 - prob));
         EXPECT_NEAR(counts[b], n * prob, 5 * sigma + n * 2e-4) << "bin " << b;
      }
   }
}

TEST(VavilovSampler, SampleInvertsOneUniformFromTheGenerator)
{
   const VavilovSampler& sampler = VavilovSampler::instance();
   TRandom3 a(99), b(99);
   for (const Parameters& p : randomParameters(20, 3))
      EXPECT_EQ(sampler.sample(p.kappa, p.beta2, a), sampler.quantile(b.Rndm(), p.kappa, p.beta2));
   EXPECT_EQ(&VavilovSampler::instance(), &sampler);
}

TEST(VavilovSampler, QuantileIsMonotoneInU)
{
   const VavilovSampler& sampler = VavilovSampler::instance();
   for (const Parameters& p : randomParameters(20, 11)) {
      double last = -std::numeric_limits<double>::infinity();
      for (int i = 1; i < 20000; ++i) {
         const double q = sampler.quantile(i / 20000.0, p.kappa, p.beta2);
         EXPECT_GE(q, last) << "kappa " << p.kappa << " beta2 " << p.beta2 << " u " << i / 20000.0;
         last = q;
      }
   }
}

TEST(VavilovSampler, AnyInputGivesAFiniteValueInTheWindowAndNaNGivesNaN)
{
   const VavilovSampler& sampler = VavilovSampler::instance();
   const double nan = std::numeric_limits<double>::quiet_NaN();
   const double inf = std::numeric_limits<double>::infinity();
   const double us[] = {-inf, -1, 0, 5e-324, 1e-300, 1e-12, 0.5, 1 - 1e-16, 1, 2, inf};
   const double kappas[] = {-inf, -1, 0, 1e-300, 0.0099, 0.01, 10, 10.01, 1e300, inf};
   const double beta2s[] = {-inf, -1, 0, 1, 2, inf};
   for (double u : us)
      for (double kappa : kappas)
         for (double beta2 : beta2s) {
            const double q = sampler.quantile(u, kappa, beta2);
            EXPECT_TRUE(q >= VavilovSampler::kLow && q <= VavilovSampler::kHigh)
               << q << " at u " << u << " kappa " << kappa << " beta2 " << beta2;
         }
   EXPECT_TRUE(std::isnan(sampler.quantile(nan, 1, 0.5)));
   EXPECT_TRUE(std::isnan(sampler.quantile(0.5, nan, 0.5)));
   EXPECT_TRUE(std::isnan(sampler.quantile(0.5, 1, nan)));
   // A rounding error outside the range is the range's end.
   EXPECT_EQ(sampler.quantile(0.3, 0.01 * (1 - 1e-15), 1 + 1e-15), sampler.quantile(0.3, 0.01, 1));
   EXPECT_EQ(sampler.quantile(0.7, 10 * (1 + 1e-15), -1e-17), sampler.quantile(0.7, 10, 0));
}

// The full distribution: tails beyond the window included.

TEST(VavilovSampler, FullQuantileInvertsTheWholeDistribution)
{
   // |F(Q(u)) - u| against the series' own distribution function, over the
   // body and deep into the upper tail: u = 1 - p_hi w for w down to 1e-6.
   // Bound 1e-4 as for the restricted draw. In the tail, where the
   // interpolation in kappa follows a probability falling by orders of
   // magnitude between nodes, p_hi to 5e-3 of itself (measured 3e-3) and the
   // tail's own levels to 1e-2 of themselves (measured 5e-3).
   const VavilovSampler& sampler = VavilovSampler::instance();
   std::mt19937 g(77);
   std::uniform_real_distribution<double> uniform(0, 1);
   for (const Parameters& p : randomParameters(60, 19)) {
      SCOPED_TRACE(testing::Message() << "kappa " << p.kappa << " beta2 " << p.beta2);
      for (int i = 0; i < 16; ++i) {
         const double u = 0.001 + 0.998 * uniform(g);
         EXPECT_NEAR(vavilov_cdf(sampler.full_quantile(u, p.kappa, p.beta2), p.kappa, p.beta2), u, 1e-4) << "u " << u;
      }
      const double pHigh = sampler.upper_tail_probability(p.kappa, p.beta2);
      EXPECT_NEAR(pHigh, 1 - vavilov_cdf(VavilovSampler::kHigh, p.kappa, p.beta2), 5e-3 * pHigh + 1e-8);
      if (pHigh < 1e-6) continue;
      for (double w : {0.9, 0.5, 0.1, 1e-2, 1e-3, 1e-4, 1e-6}) {
         const double above = 1 - vavilov_cdf(sampler.full_quantile(1 - pHigh * w, p.kappa, p.beta2), p.kappa, p.beta2);
         EXPECT_NEAR(above / pHigh, w, 1e-2 * w + 1e-4) << "w " << w;
      }
   }
}

TEST(VavilovSampler, FullDistributionHasTheMeanOfLandausVariable)
{
   // E[lambda] = gamma - 1 - ln kappa - beta2: the midpoint rule on the
   // quantile with 2e6 cells, and the top cell refined 2e4 times (the tail
   // reaches lambda ~ 4 / kappa). Measured worst 3e-5; bound 2e-4 (2e-3 of
   // the smallest step's xi-relative mean loss would be 0.01).
   const VavilovSampler& sampler = VavilovSampler::instance();
   std::vector<Parameters> cases = randomParameters(6, 23);
   cases.push_back({0.01, 0.0});
   cases.push_back({0.0104, 0.97});
   cases.push_back({9.9, 0.99});
   for (const Parameters& p : cases) {
      const int n = 2000000, m = 20000;
      double sum = 0;
      for (int i = 0; i + 1 < n; ++i) sum += sampler.full_quantile((i + 0.5) / n, p.kappa, p.beta2);
      for (int i = 0; i < m; ++i) sum += sampler.full_quantile(1 - (i + 0.5) / m / n, p.kappa, p.beta2) / m;
      const double expected = 0.5772156649015329 - 1 - std::log(p.kappa) - p.beta2;
      EXPECT_NEAR(sum / n, expected, 2e-4) << "kappa " << p.kappa << " beta2 " << p.beta2;
   }
}

TEST(VavilovSampler, FullDrawWithinTheWindowFollowsTheRestrictedDistribution)
{
   // Kolmogorov distance of the draws that land in [-5, 40] against the
   // restricted distribution function, at the exact quantiles of 200 levels:
   // bound 1.63 / sqrt(n) (1 % false alarms) plus the table's 1e-4.
   const VavilovSampler& sampler = VavilovSampler::instance();
   const Parameters cases[] = {{0.0113, 0.12}, {0.031, 0.71}, {2.7, 0.5}};
   TRandom3 rng(2026);
   for (const Parameters& p : cases) {
      std::vector<double> body;
      int above = 0;
      const int n = 200000;
      for (int i = 0; i < n; ++i) {
         const double x = sampler.sample_full(p.kappa, p.beta2, rng);
         if (x > VavilovSampler::kHigh) ++above;
         else body.push_back(x);
      }
      std::sort(body.begin(), body.end());
      double distance = 0;
      for (int k = 1; k < 200; ++k) {
         const double x = exactQuantile(k / 200.0, p);
         const double empirical = double(std::upper_bound(body.begin(), body.end(), x) - body.begin()) / body.size();
         distance = std::max(distance, std::fabs(empirical - k / 200.0));
      }
      EXPECT_LE(distance, 1.63 / std::sqrt(double(body.size())) + 1e-4) << "kappa " << p.kappa;
      // The tail's share: binomial, 5 sigma.
      const double pHigh = 1 - vavilov_cdf(VavilovSampler::kHigh, p.kappa, p.beta2);
      EXPECT_NEAR(above, n * pHigh, 5 * std::sqrt(n * pHigh * (1 - pHigh)) + 1) << "kappa " << p.kappa;
   }
}

TEST(VavilovSampler, FullQuantileIsMonotoneAndFinite)
{
   const VavilovSampler& sampler = VavilovSampler::instance();
   for (const Parameters& p : randomParameters(10, 31)) {
      double last = -std::numeric_limits<double>::infinity();
      for (int i = 0; i <= 40000; ++i) {
         // Dense near u = 1, where the tail is.
         const double u = i < 20000 ? i / 20000.0 : 1 - std::ldexp(1.0, -(i - 20000) / 500);
         const double q = sampler.full_quantile(u, p.kappa, p.beta2);
         ASSERT_TRUE(std::isfinite(q));
         if (i < 20000) {
            EXPECT_GE(q, last) << "kappa " << p.kappa << " beta2 " << p.beta2 << " u " << u;
            last = q;
         }
      }
   }
   const double nan = std::numeric_limits<double>::quiet_NaN();
   EXPECT_TRUE(std::isnan(sampler.full_quantile(nan, 1, 0.5)));
   EXPECT_TRUE(std::isnan(sampler.full_quantile(0.5, nan, 0.5)));
   EXPECT_GE(sampler.full_quantile(1.0, 0.01, 0.0), 300.0);  // the tail reaches ~ 4 / kappa
   EXPECT_EQ(sampler.upper_tail_probability(0.5, 0.5), 0.0);
}

TEST(VavilovSampler, LinkedTablesAreTheRunTimeBuildBitForBit)
{
   // The tables linked into the library were computed by the build; a
   // sampler built here by the same code must hold the same bits.
   ASSERT_TRUE(VavilovSampler::instance_is_linked());
   const VavilovSampler fresh;
   EXPECT_TRUE(fresh.same_tables_as(VavilovSampler::instance()));
   for (const Parameters& p : randomParameters(50, 41))
      for (double u : {1e-7, 0.3, 0.999, 1 - 1e-9})
         EXPECT_EQ(fresh.full_quantile(u, p.kappa, p.beta2), VavilovSampler::instance().full_quantile(u, p.kappa, p.beta2));
}

#if defined(__SSE2__)
TEST(VavilovSampler, PairedColumnSumsGiveTheBitsOfThePlainLoop)
{
   // The draws' inner sum with SSE2 against the plain loop that builds
   // without it, on random tables and weights of both signs, with the
   // straight-line weights of the lowest octave (wu2 = wu3 = 0) among them.
   constexpr std::size_t uStride = 8, kappaStride = 5 * 8;
   std::mt19937_64 g(7);
   std::uniform_real_distribution<double> value(-50, 300), weight(-0.3, 1.2);
   std::vector<double> table(4 * kappaStride);
   int differing = 0;
   for (int trial = 0; trial < 20000; ++trial) {
      for (double& v : table) v = value(g);
      double wk[4], wb[4], wu[4];
      for (int k = 0; k < 4; ++k) {
         wk[k] = weight(g);
         wb[k] = weight(g);
         wu[k] = weight(g);
      }
      if (trial % 5 == 0) wu[2] = wu[3] = 0;
      const double* first = table.data() + trial % 5;  // any beta2 node, any alignment
      const double paired = Tesrak::detail::vavilov_column_sum_sse2(first, uStride, kappaStride, wk, wb, wu);
      const double plain = Tesrak::detail::vavilov_column_sum_scalar(first, uStride, kappaStride, wk, wb, wu);
      if (!(paired == plain)) ++differing;
   }
   EXPECT_EQ(differing, 0);
}
#endif

} // namespace
