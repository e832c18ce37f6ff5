#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "tesrak/fluctuations/Landau.h"
#include "tesrak/fluctuations/TruncatedLandau.h"

namespace {

using namespace Tesrak;

constexpr double kEulerGamma = 0.5772156649015329;

template <class F>
double Simpson(F f, double a, double b, int n)
{
   const double h = (b - a) / n;
   double s = f(a) + f(b);
   for (int i = 1; i < n; ++i) s += f(a + i * h) * (i % 2 ? 4 : 2);
   return s * h / 3;
}

// Mean of the Landau distribution truncated at L, from the distribution
// function alone (integration by parts, no density):
//   Integral_-inf^L lambda phi = -Integral_-inf^0 F + Integral_0^L (1 - F) - L (1 - F(L)),
// the last integral in t = ln lambda, where lambda (1 - F) tends to 1.
// Composite Simpson with 2e4 panels: error below 1e-9 here.
double TruncatedMean(double L)
{
   const double below = Simpson([](double l) { return landau_cdf(l); }, -10.0, 0.0, 20000);
   const double head = Simpson([](double l) { return 1 - landau_cdf(l); }, 0.0, 1.0, 20000);
   const double tail = Simpson([](double t) {
      const double l = std::exp(t);
      return l * (1 - landau_cdf(l));
   }, 0.0, std::log(L), 20000);
   return (-below + head + tail - L * (1 - landau_cdf(L))) / landau_cdf(L);
}

TEST(TruncatedLandau, TruncationGivesTheRequestedMean)
{
   // Between the table's nodes, across the energy-loss range (m >= 3.18)
   // and below it. The reference loses relative precision as 1 - F(L)
   // shrinks: 1e-16 / (1 - F(L)) ~ 1e-16 L in each tail value, a few 1e-7
   // at L ~ 1e9 (m = 21.2).
   const double means[] = {2.53, 3.18, 3.71, 4.0, 5.5, 7.77, 10.03, 14.96, 21.2};
   for (double m : means) {
      const double L = landau_truncation_for_mean(m);
      const double tolerance = 1e-8 + 1e-15 * L;
      EXPECT_NEAR(TruncatedMean(L), m, tolerance) << "m " << m << " L " << L;
   }
}

TEST(TruncatedLandau, TruncationFollowsItsAsymptoteForLargeMeans)
{
   // m(L) = ln L - (1 - gamma) + O(ln L / L): from the tail
   // phi ~ 1/lambda^2 + 2 (ln lambda + gamma - 3/2) / lambda^3 of the Landau density.
   for (double m : {26.0, 31.9, 32.0, 40.0, 200.0}) {
      const double L = landau_truncation_for_mean(m);
      EXPECT_NEAR(std::log(L), m + 1 - kEulerGamma, 1e-9) << "m " << m;
   }
   // The cut lies at a loss of the order of T_max: L ~ exp(-beta2) / kappa.
   EXPECT_NEAR(landau_lambda_max(1e-8, 0.5) * 1e-8 * std::exp(0.5), 1.0, 1e-5);
}

TEST(TruncatedLandau, LambdaMaxTakesTheMeanOfTheStep)
{
   struct Case {
      double kappa, beta2, mean;
   };
   // mean = -(ln kappa + beta2 + 0.422784)
   const Case cases[] = {{0.0099, 0.99, 3.20244}, {1e-3, 0.5, 5.98497}, {1e-5, 0.1, 10.99014}};
   for (const Case& c : cases) {
      EXPECT_NEAR(-(std::log(c.kappa) + c.beta2 + 0.422784), c.mean, 1e-5);
      EXPECT_NEAR(TruncatedMean(landau_lambda_max(c.kappa, c.beta2)), c.mean, 1e-5);
   }
}

TEST(TruncatedLandau, CdfIsTheLandauCdfRenormalisedBelowTheCut)
{
   const double L = 88.3;
   const double F = landau_cdf(L);
   for (double x : {-3.0, -0.22278, 1.3558, 10.0, 50.0, 88.0}) {
      EXPECT_NEAR(truncated_landau_cdf(x, L), landau_cdf(x) / F, 1e-15) << x;
   }
   EXPECT_EQ(truncated_landau_cdf(L, L), 1.0);
   EXPECT_EQ(truncated_landau_cdf(1e6, L), 1.0);
   EXPECT_EQ(truncated_landau_cdf(-20, L), 0.0);
}

TEST(TruncatedLandau, QuantileInvertsTheCdfAndStaysBelowTheCut)
{
   for (double L : {42.0, 550.0, 1e5, 1e9}) {
      for (double u : {1e-9, 0.01, 0.3, 0.5, 0.9, 0.99, 0.999999, 1 - 1e-12}) {
         const double q = truncated_landau_quantile(u, L);
         EXPECT_LE(q, L);
         EXPECT_NEAR(truncated_landau_cdf(q, L), u, 1e-11) << "L " << L << " u " << u;
      }
      EXPECT_LE(truncated_landau_quantile(1.0, L), L);
      EXPECT_GE(truncated_landau_quantile(1.0, L), L * (1 - 1e-3));
      EXPECT_EQ(truncated_landau_quantile(0.0, L), -std::numeric_limits<double>::infinity());
   }
}

TEST(TruncatedLandau, BadArgumentsGiveNaN)
{
   const double nan = std::numeric_limits<double>::quiet_NaN();
   EXPECT_TRUE(std::isnan(landau_truncation_for_mean(nan)));
   EXPECT_TRUE(std::isnan(landau_truncation_for_mean(2.0)));
   EXPECT_TRUE(std::isnan(landau_lambda_max(-1.0, 0.5)));
   EXPECT_TRUE(std::isnan(truncated_landau_cdf(nan, 50)));
   EXPECT_TRUE(std::isnan(truncated_landau_cdf(1, nan)));
   EXPECT_TRUE(std::isnan(truncated_landau_cdf(1, -9)));
   EXPECT_TRUE(std::isnan(truncated_landau_quantile(nan, 50)));
   EXPECT_TRUE(std::isnan(truncated_landau_quantile(0.5, nan)));
}

} // namespace
