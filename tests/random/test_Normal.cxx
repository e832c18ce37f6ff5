#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "TRandom3.h"
#include "random/NormalTail.h"
#include "tesrak/random/Normal.h"

// The reference throughout is the exact normal distribution function,
// P(X > x) = erfc(x / sqrt 2) / 2, evaluated in long double.

namespace {

using LD = long double;

LD UpperTail(LD x) { return 0.5L * std::erfc(x / std::sqrt(2.0L)); }

// Where the ziggurat's base layer ends and its tail begins (Marsaglia and
// Tsang, J. Stat. Softw. 5 (2000) 8, 128 layers: r = 3.442619855899).
constexpr double kR = 3.442619855899;

TEST(NormalTail, InvertsTheExactTailFrom1e300To1e2)
{
   double previous = 0;
   for (double lg = -300; lg <= -2; lg += 0.25) {
      const double p = std::pow(10.0, lg);
      const double x = Tesrak::detail::NormalUpperQuantile(p);
      // Rounding x to a double alone moves P(X > x) by x ulp(x) / 2 ~ 1.1e-16 x^2 relative.
      EXPECT_NEAR(static_cast<double>(UpperTail(x) / p), 1.0, 4e-16 * x * x + 1e-14) << "p = " << p;
      if (lg > -300) {
         EXPECT_LT(x, previous) << "p = " << p;
      }
      previous = x;
   }
   // The sigmas of a detector's far tails, through the exact tail mass.
   for (double x : {3.5, 5.0, 8.0, 9.0, 9.9})
      EXPECT_NEAR(Tesrak::detail::NormalUpperQuantile(static_cast<double>(UpperTail(x))), x, 1e-13 * x) << x;
}

TEST(NormalTail, BeyondEightSigmaTheDrawsFollowTheExactTail)
{
   // X = Q(u P(X > 8)) for uniform u is X conditioned on X > 8. Each count
   // beyond t is binomial(n, P(X > t) / P(X > 8)); tolerance 5 standard
   // deviations (fixed seed: deterministic, and a correct inversion passes
   // with probability ~1 - 3e-6 per threshold).
   TRandom3 r(808);
   const int n = 200000;
   const LD p8 = UpperTail(8);
   std::vector<double> x(n);
   for (auto& xi : x) xi = Tesrak::detail::NormalUpperQuantile(static_cast<double>(r.Rndm() * p8));
   for (double t : {8.02, 8.05, 8.1, 8.2, 8.4, 8.7, 9.0}) {
      const double p = static_cast<double>(UpperTail(t) / p8);
      const double count = static_cast<double>(std::count_if(x.begin(), x.end(), [&](double v) { return v > t; }));
      EXPECT_NEAR(count, n * p, 5 * std::sqrt(n * p * (1 - p)) + 1) << "t = " << t;
   }
}

// A generator whose every other output is scripted: the first uniform of
// each draw is fixed, the rest come from a Mersenne Twister. Scripted to the
// base layer's outermost cell (layer bits 0, the largest magnitude, either
// sign), every ziggurat draw lands in the tail.
class ForcedTail : public TRandom3 {
public:
   explicit ForcedTail(UInt_t seed) : TRandom3(seed) {}
   Double_t Rndm() override
   {
      if (!first_) return TRandom3::Rndm();
      first_ = false;
      positive_ = !positive_;
      return ((positive_ ? 0x7fffff80u : 0x80000000u) + 0.5) * 0x1p-32;
   }
   void NextDraw() { first_ = true; }
   bool positive() const { return positive_; }

private:
   bool first_ = true, positive_ = false;
};

TEST(NormalZiggurat, TailBranchFollowsTheExactTailBeyondR)
{
   // Conditioned on |X| > r the counts beyond t are binomial(n, P(X > t) /
   // P(X > r)); 5 standard deviations, fixed seed.
   ForcedTail rng(99);
   const int n = 400000;
   std::vector<double> x(n);
   for (int i = 0; i < n; ++i) {
      rng.NextDraw();
      x[i] = Tesrak::normal_ziggurat(rng);
      ASSERT_EQ(x[i] > 0, rng.positive()) << i;
      x[i] = std::fabs(x[i]);
   }
   EXPECT_GE(*std::min_element(x.begin(), x.end()), kR - 1e-9);
   const LD pr = UpperTail(kR);
   for (double t : {3.45, 3.5, 3.6, 3.8, 4.0, 4.5, 5.0, 5.5, 6.0}) {
      const double p = static_cast<double>(UpperTail(t) / pr);
      const double count = static_cast<double>(std::count_if(x.begin(), x.end(), [&](double v) { return v > t; }));
      EXPECT_NEAR(count, n * p, 5 * std::sqrt(n * p * (1 - p)) + 1) << "t = " << t;
   }
}

TEST(NormalZiggurat, BinFractionsMatchTheExactDistribution)
{
   // n draws; each bin count is binomial(n, p): tolerance 5 standard
   // deviations per bin, and chi-square over the bins.
   TRandom3 rng(20261222);
   const int n = 10000000;
   std::vector<double> edges;
   for (double e = -6; e <= 6.0001; e += 0.25) edges.push_back(e);
   std::vector<long> count(edges.size() + 1, 0);
   double sum = 0, sum2 = 0;
   for (int i = 0; i < n; ++i) {
      const double x = Tesrak::normal_ziggurat(rng);
      sum += x;
      sum2 += x * x;
      ++count[std::upper_bound(edges.begin(), edges.end(), x) - edges.begin()];
   }
   double chi2 = 0;
   int bins = 0;
   for (size_t k = 0; k < count.size(); ++k) {
      const LD lo = k == 0 ? 1.0L : UpperTail(edges[k - 1]);
      const LD hi = k == edges.size() ? 0.0L : UpperTail(edges[k]);
      const double p = static_cast<double>(lo - hi), mean = n * p;
      EXPECT_NEAR(static_cast<double>(count[k]), mean, 5 * std::sqrt(mean * (1 - p)) + 2) << "bin " << k;
      if (mean > 20) {
         chi2 += (count[k] - mean) * (count[k] - mean) / mean;
         ++bins;
      }
   }
   // About 40 degrees of freedom: P(chi2 > 90) ~ 1e-5.
   EXPECT_LT(chi2, 90.0) << bins << " bins";
   // Mean 0 (sd 1/sqrt n) and variance 1 (sd sqrt(2/n)), 5 standard deviations.
   EXPECT_NEAR(sum / n, 0.0, 5 / std::sqrt(double(n)));
   EXPECT_NEAR(sum2 / n, 1.0, 5 * std::sqrt(2.0 / n));
}

TEST(NormalZiggurat, KolmogorovSmirnovAgainstTheExactDistribution)
{
   TRandom3 rng(31415);
   const int n = 1000000;
   std::vector<double> x(n);
   for (auto& xi : x) xi = Tesrak::normal_ziggurat(rng);
   std::sort(x.begin(), x.end());
   double d = 0;
   for (int i = 0; i < n; ++i) {
      const double F = static_cast<double>(1 - UpperTail(x[i]));
      d = std::max({d, F - double(i) / n, double(i + 1) / n - F});
   }
   // P(sqrt(n) D > 1.95) ~ 1e-3 for the exact distribution.
   EXPECT_LT(std::sqrt(double(n)) * d, 1.95);
}

TEST(NormalZiggurat, GausIsTheZigguratScaled)
{
   TRandom3 a(5), b(5);
   for (int i = 0; i < 100000; ++i) EXPECT_EQ(a.Gaus(2.0, 3.0), 2.0 + 3.0 * Tesrak::normal_ziggurat(b)) << i;
}

TEST(GausPolar, RepeatsThePolarMethodDrawForDraw)
{
   // Marsaglia's polar method on the raw uniforms, the second variate of
   // each pair left unused.
   TRandom3 a(77), b(77);
   for (int i = 0; i < 10000; ++i) {
      double v1, v2, s;
      do {
         v1 = 2.0 * b.Rndm() - 1.0;
         v2 = 2.0 * b.Rndm() - 1.0;
         s = v1 * v1 + v2 * v2;
      } while (s >= 1.0 || s == 0.0);
      EXPECT_EQ(Tesrak::gaus_polar(a, 1.0, 2.0), 1.0 + 2.0 * v1 * std::sqrt(-2.0 * std::log(s) / s)) << i;
   }
}

} // namespace
