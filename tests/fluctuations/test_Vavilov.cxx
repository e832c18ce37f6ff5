/*
 * Checks the Vavilov density, its distribution function and the distribution function restricted
 * to a window against closed formulas and against the inversion in the reference header. Moments
 * integrated numerically from the density are compared with the cumulants, and the two ends of the
 * kappa range with the Landau and normal shapes. The restricted function is rebuilt from the full
 * one, then compared with the reference. The last test settles which parameters give NaN and which
 * are taken as the end of the range. The tests keep no state between them, so their order is free.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "fluctuations/VavilovReference.h"
#include "tesrak/fluctuations/Vavilov.h"

namespace {

using Tesrak::vavilov_cdf;
using Tesrak::vavilov_pdf;
using Tesrak::vavilov_restricted_cdf;

constexpr double kEulerGamma = 0.5772156649015329;

struct Parameters {
   double kappa, beta2;
};

// For kappa = 1 and beta2 = 0 this is 0.5772 - 1 = -0.4228; a smaller kappa moves the mean up
// through the logarithm.
double meanOf(const Parameters& p) { return kEulerGamma - 1 - std::log(p.kappa) - p.beta2; }
// Positive for kappa > 0 and beta2 up to 1, so the square roots taken of it are defined. For kappa
// = 0.01 and beta2 = 1 it is 50.
double varianceOf(const Parameters& p) { return (1 - p.beta2 / 2) / p.kappa; }

// Moments of the density by Simpson's rule over all of its support: the
// lower tail is empty below -8, the upper one reaches a few times 1/kappa.
struct Moments {
   // norm is the plain integral; the other three are divided by it. variance and third are taken
   // about the mean, and third is not yet scaled by sigma cubed.
   double norm, mean, variance, third;
};

Moments moments(const Parameters& p)
{
   const double lo = -8.0, hi = 8.0 + 4.0 / p.kappa;
   const double sigma = std::sqrt(varianceOf(p));
   // Simpson's rule needs an even number of intervals, so half the number is rounded up and then
   // doubled. The step is at most 0.02 and at most sigma / 40: for kappa = 0.01 and beta2 = 0,
   // sigma is 10, so 0.02 decides and the 416 units of lambda take about 20800 intervals. At kappa
   // = 10 sigma / 40 is the smaller.
   const int n = 2 * (int)std::ceil((hi - lo) / std::min(0.02, sigma / 40) / 2);
   const double h = (hi - lo) / n;
   std::vector<double> x(n + 1), w(n + 1), f(n + 1);
   for (int i = 0; i <= n; ++i) {
      x[i] = lo + i * h;
      w[i] = (i == 0 || i == n) ? 1 : (i % 2 ? 4 : 2);
      f[i] = vavilov_pdf(x[i], p.kappa, p.beta2);
   }
   double m0 = 0, m1 = 0;
   for (int i = 0; i <= n; ++i) {
      m0 += w[i] * f[i];
      m1 += w[i] * f[i] * x[i];
   }
   // m0 has to be complete before m1 is divided by it, and m1 before the second pass, which
   // measures distances from the mean.
   m0 *= h / 3;
   m1 *= h / 3 / m0;
   double m2 = 0, m3 = 0;
   for (int i = 0; i <= n; ++i) {
      const double d = x[i] - m1;
      m2 += w[i] * f[i] * d * d;
      m3 += w[i] * f[i] * d * d * d;
   }
   return {m0, m1, m2 * h / 3 / m0, m3 * h / 3 / m0};
}

TEST(Vavilov, NormalisationMeanAndVarianceMatchTheCumulants)
{
   const Parameters cases[] = {{0.01, 0.0}, {0.01, 1.0}, {0.04, 0.3}, {0.2, 0.7},
                               {1.0, 0.0},  {1.0, 1.0},  {4.0, 0.5}, {10.0, 0.9}};
   for (const auto& p : cases) {
      SCOPED_TRACE(testing::Message() << "kappa " << p.kappa << " beta2 " << p.beta2);
      const Moments m = moments(p);
      EXPECT_NEAR(m.norm, 1.0, 1e-9);
      // The tolerance grows with the width of the density: 1e-6 for kappa = 0.01 and beta2 = 0,
      // where sigma is 10.
      EXPECT_NEAR(m.mean, meanOf(p), 1e-7 * std::sqrt(varianceOf(p)));
      EXPECT_NEAR(m.variance / varianceOf(p), 1.0, 1e-6);
   }
}

TEST(Vavilov, DensityAndDistributionAgreeWithAnIndependentInversion)
{
   // The whole parameter range, its corners included; lambda over [-5, 40]
   // with more points where the small-kappa densities peak.
   const Parameters cases[] = {{0.01, 0.0}, {0.01, 1.0}, {0.05, 0.5}, {0.3, 0.2},
                               {1.0, 0.9},  {3.0, 0.5},  {10.0, 0.0}, {10.0, 1.0}};
   const double lambdas[] = {-5, -4, -3.5, -3, -2.6, -2.2, -1.8, -1.2, -0.7, -0.2,
                             0.5, 1.5,  3,    6,  10,   15,   22,   30,   36,   40};
   double worstPdf = 0, worstCdf = 0;
   for (const auto& p : cases) {
      SCOPED_TRACE(testing::Message() << "kappa " << p.kappa << " beta2 " << p.beta2);
      const vavilov_reference::Inversion reference(p.kappa, p.beta2);
      for (double lambda : lambdas) {
         SCOPED_TRACE(testing::Message() << "lambda " << lambda);
         const double dp = std::fabs(vavilov_pdf(lambda, p.kappa, p.beta2) - (double)reference.pdf(lambda));
         const double dc = std::fabs(vavilov_cdf(lambda, p.kappa, p.beta2) - (double)reference.cdf(lambda));
         // The densities peak at 0.15 or more: 1e-9 absolute is far below
         // 1e-6 of the maximum.
         EXPECT_LT(dp, 1e-9);
         EXPECT_LT(dc, 1e-9);
         worstPdf = std::max(worstPdf, dp);
         worstCdf = std::max(worstCdf, dc);
      }
   }
   RecordProperty("worst_pdf_difference", std::to_string(worstPdf));
   RecordProperty("worst_cdf_difference", std::to_string(worstCdf));
}

double largestDifferenceFromLandau(double kappa, double beta2)
{
   double worst = 0;
   // 0.5 is exact in binary, so the steps gather no rounding error and the loop ends on 20 itself.
   for (double lambda = -3; lambda <= 20; lambda += 0.5)
      worst = std::max(worst, std::fabs(vavilov_pdf(lambda, kappa, beta2) - (double)vavilov_reference::landauPdf(lambda)));
   return worst;
}

TEST(Vavilov, ApproachesLandauAsKappaVanishes)
{
   // The distance to Landau shrinks about as kappa ln(1/kappa); at kappa =
   // 0.01 it is 1 % of the peak density 0.18 for beta2 = 0 and 6 % for
   // beta2 = 1 (measured 0.0018 and 0.0104).
   struct Case {
      double beta2, boundAtSmallestKappa;
   };
   for (const Case c : {Case{0.0, 2.5e-3}, Case{1.0, 1.3e-2}}) {
      SCOPED_TRACE(testing::Message() << "beta2 " << c.beta2);
      const double at01 = largestDifferenceFromLandau(0.1, c.beta2);
      const double at003 = largestDifferenceFromLandau(0.03, c.beta2);
      const double at001 = largestDifferenceFromLandau(0.01, c.beta2);
      // kappa falls by a factor 3.3 and then by 3, and the difference must fall by more than 2.5
      // each time. A difference that levelled off at a constant would fail here even if it were
      // small.
      EXPECT_LT(at003, at01 / 2.5);
      EXPECT_LT(at001, at003 / 2.5);
      EXPECT_LT(at001, c.boundAtSmallestKappa);
   }
}

TEST(Vavilov, IsNearlyGaussianAtLargeKappa)
{
   for (double beta2 : {0.0, 1.0}) {
      const Parameters p{10.0, beta2};
      const Moments m = moments(p);
      // Third cumulant over sigma cubed. For beta2 = 0 it is 0.005 / 0.0316 = 0.158, for beta2 = 1
      // about 0.149, both under the 0.2 asked for below.
      const double skewness = (0.5 - beta2 / 3) / (p.kappa * p.kappa) / std::pow(varianceOf(p), 1.5);
      EXPECT_NEAR(m.third / std::pow(m.variance, 1.5), skewness, 1e-5);
      EXPECT_LT(skewness, 0.2);
      // The first Edgeworth correction, skewness/6 He3(z) phi(z) / sigma,
      // reaches 0.092 skewness / sigma: the difference from the normal
      // density is that and not more (measured 0.095 for both beta2).
      const double sigma = std::sqrt(varianceOf(p));
      double worst = 0;
      for (double z = -5; z <= 5; z += 0.1) {
         const double normal = std::exp(-0.5 * z * z) / std::sqrt(2 * M_PI) / sigma;
         worst = std::max(worst, std::fabs(vavilov_pdf(meanOf(p) + z * sigma, p.kappa, p.beta2) - normal));
      }
      // Bounded on both sides, so a density that is too close to the normal one fails as well. For
      // beta2 = 0, skewness / sigma is 0.5 and the difference must lie between 0.04 and 0.055.
      EXPECT_LT(worst, 0.11 * skewness / sigma);
      EXPECT_GT(worst, 0.08 * skewness / sigma);
   }
}

TEST(Vavilov, RestrictedDistributionIsRenormalisedOnTheWindow)
{
   const Parameters cases[] = {{0.01, 0.0}, {0.01, 1.0}, {0.5, 0.5}, {10.0, 1.0}};
   for (const auto& p : cases) {
      const double lo = vavilov_cdf(-5, p.kappa, p.beta2), hi = vavilov_cdf(40, p.kappa, p.beta2);
      // Compared without tolerance: at the window's edges and beyond them the result must be
      // exactly 0 or 1.
      EXPECT_EQ(vavilov_restricted_cdf(-5, p.kappa, p.beta2), 0.0);
      EXPECT_EQ(vavilov_restricted_cdf(-7, p.kappa, p.beta2), 0.0);
      EXPECT_EQ(vavilov_restricted_cdf(40, p.kappa, p.beta2), 1.0);
      EXPECT_EQ(vavilov_restricted_cdf(90, p.kappa, p.beta2), 1.0);
      // Both sides come from the same library function, so only the rounding of a subtraction and
      // a division is allowed for. The comparison with the reference further down needs the wider
      // 1e-9.
      for (double lambda : {-2.0, 0.0, 3.0, 20.0})
         EXPECT_NEAR(vavilov_restricted_cdf(lambda, p.kappa, p.beta2),
                     (vavilov_cdf(lambda, p.kappa, p.beta2) - lo) / (hi - lo), 1e-14);
   }
   // And directly against the independent inversion, where the cut at 40
   // matters most.
   const Parameters small{0.02, 0.4};
   const vavilov_reference::Inversion reference(small.kappa, small.beta2);
   // norm uses lo, which is declared just before it in the same statement. The ratio is formed in
   // long double and rounded to double only at the end.
   const long double lo = reference.cdf(-5), norm = reference.cdf(40) - lo;
   for (double lambda : {-3.0, -1.0, 0.5, 4.0, 12.0, 30.0, 39.0})
      EXPECT_NEAR(vavilov_restricted_cdf(lambda, small.kappa, small.beta2),
                  (double)((reference.cdf(lambda) - lo) / norm), 1e-9);
   // The Landau-like tail cut off at 40 for kappa = 0.01.
   EXPECT_NEAR(1 - vavilov_cdf(40, 0.01, 0.0), 0.0173, 0.0005);
   EXPECT_NEAR(1 - vavilov_cdf(40, 0.01, 1.0), 0.0073, 0.0005);
}

TEST(Vavilov, ParametersOutsideTheRangeGiveNaN)
{
   const double nan = std::numeric_limits<double>::quiet_NaN();
   // One parameter is bad in each row, so neither check can hide behind the other. The NaN rows
   // matter because NaN compares false with both ends of a range.
   const Parameters bad[] = {{0.005, 0.5}, {11.0, 0.5}, {0.0, 0.5}, {-1.0, 0.5},
                             {1.0, -0.1},  {1.0, 1.1},  {nan, 0.5}, {1.0, nan}};
   for (const auto& p : bad) {
      EXPECT_TRUE(std::isnan(vavilov_pdf(0.0, p.kappa, p.beta2)));
      EXPECT_TRUE(std::isnan(vavilov_cdf(0.0, p.kappa, p.beta2)));
      EXPECT_TRUE(std::isnan(vavilov_restricted_cdf(0.0, p.kappa, p.beta2)));
   }
   // With valid parameters, a NaN lambda must come through as NaN and not be taken for a point
   // outside the window.
   EXPECT_TRUE(std::isnan(vavilov_pdf(nan, 1.0, 0.5)));
   EXPECT_TRUE(std::isnan(vavilov_cdf(nan, 1.0, 0.5)));
   EXPECT_TRUE(std::isnan(vavilov_restricted_cdf(nan, 1.0, 0.5)));
   // A rounding error outside the range is taken at its end.
   EXPECT_EQ(vavilov_pdf(-1.0, 0.01 * (1 - 1e-15), 1 + 1e-15), vavilov_pdf(-1.0, 0.01, 1.0));
   // The opposite corner: kappa just above 10 and beta2 just below 0. Exact equality asks for the
   // same result as at the end itself, not merely a close one.
   EXPECT_EQ(vavilov_cdf(-3.0, 10 * (1 + 1e-15), -1e-16), vavilov_cdf(-3.0, 10.0, 0.0));
}

} // namespace
