#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "TRandom3.h"
#include "tesrak/Eloss.h"
#include "tesrak/fluctuations/Gamma.h"

namespace {

// Regularised lower incomplete gamma function P(a, x) by its series
// (Abramowitz & Stegun 6.5.29), written here as the independent reference.
double GammaP(double a, double x)
{
   if (x <= 0) return 0;
   double term = 1 / a, sum = term;
   for (int n = 1; n < 100000 && term > 1e-17 * sum; ++n) {
      term *= x / (a + n);
      sum += term;
   }
   return sum * std::exp(-x + a * std::log(x) - std::lgamma(a));
}

TEST(GammaDraw, FollowsTheGammaDistribution)
{
   // 2e5 draws per shape, on both sides of the shape-1 boost: mean and
   // variance within 5 standard errors (the variance's from the fourth
   // moment 6/a + 3 of the Gamma distribution), none negative, and the
   // Kolmogorov distance against P(a, x / scale) below 1.63 / sqrt(n).
   TRandom3 rng(11);
   for (double shape : {0.05, 0.4, 1.0, 2.3, 3.9, 40.0}) {
      const double scale = 0.7;
      const int n = 200000;
      std::vector<double> x(n);
      for (auto& v : x) v = Tesrak::gamma_draw(shape, scale, rng);
      double sum = 0, sum2 = 0;
      for (double v : x) {
         sum += v;
         sum2 += v * v;
      }
      const double mean = sum / n, variance = sum2 / n - mean * mean;
      const double m = shape * scale, var = shape * scale * scale;
      EXPECT_NEAR(mean, m, 5 * std::sqrt(var / n)) << "shape " << shape;
      EXPECT_NEAR(variance, var, 5 * var * std::sqrt((6 / shape + 2) / n)) << "shape " << shape;
      std::sort(x.begin(), x.end());
      EXPECT_GE(x.front(), 0.0);
      double d = 0;
      for (int i = 0; i < n; i += 97) {
         const double F = GammaP(shape, x[i] / scale);
         d = std::max({d, std::fabs(F - double(i) / n), std::fabs(double(i + 1) / n - F)});
      }
      EXPECT_LE(d, 1.63 / std::sqrt(n)) << "shape " << shape;
   }
}

TEST(GammaDraw, BadParametersGiveNaN)
{
   TRandom3 rng(1);
   for (double a : {0.0, -1.0, std::nan(""), HUGE_VAL}) EXPECT_TRUE(std::isnan(Tesrak::gamma_draw(a, 1, rng)));
   for (double s : {0.0, -1.0, std::nan("")}) EXPECT_TRUE(std::isnan(Tesrak::gamma_draw(1, s, rng)));
}

TEST(GaussRegime, ThickStepsKeepTheGaussianAndNeverGoNegative)
{
   // kappa >= 10 and the Bethe bracket held at >= 1 make the mean at least
   // 2 xi, so 2 sigma / mean <= 1 / sqrt(kappa) <= 0.32: the Gamma
   // replacement never triggers for the species here, and the Gaussian is
   // drawn unchanged (bit for bit with the design's draw).
   for (int species : {1, 2, 3, 4}) {
      const Tesrak::Eloss e(species, Tesrak::Eloss::NoReseed{});
      for (double T : {1e-3, 0.1, 1.0, 10.0}) {
         const double dx = 20.0 / e.get_kepa(T, 1.0);  // kappa = 20
         ASSERT_GE(e.get_kepa(T, dx), 10);
         TRandom3 a(3), b(3);
         double on = 0, off = 0;
         for (int i = 0; i < 1000; ++i) {
            on = e.get_dEdx(T, dx, a);
            Tesrak::Eloss::set_mean_conserving_fluctuations(false);
            off = e.get_dEdx(T, dx, b);
            Tesrak::Eloss::set_mean_conserving_fluctuations(true);
            ASSERT_EQ(on, off);
            EXPECT_GT(on, 0.0);
         }
      }
   }
}

TEST(GaussRegime, OneMeVProtonsInNanometreStepsAreThinSteps)
{
   // The steps that lose negative energy there are Landau steps (kappa ~ 2e-6:
   // ln kappa = -13 against a mean of 4.9 xi), not Gaussian ones.
   const Tesrak::Eloss p(4, Tesrak::Eloss::NoReseed{});
   EXPECT_LT(p.get_kepa(1.0, 1e-9), 0.01);
   EXPECT_LT(p.get_kepa(0.01, 1e-9), 10);
}

} // namespace
