// The most probable loss of a step against the mode of the losses actually
// drawn, in every regime of kappa.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "SamplingTestSupport.h"
#include "tesrak/Eloss.h"
#include "tesrak/Particles.h"
#include "tesrak/fluctuations/Landau.h"
#include "tesrak/random/PhiloxRandom.h"

namespace {

using Tesrak::Eloss;

struct Mode {
   double value, error; // estimate and its statistical standard error
};

// Mode of a sample from a histogram fitted with a cubic around its peak. The peak is first bracketed by the shortest interval holding 10 % of
// the draws (width w); a histogram of bins w/25 wide is then fitted, by
// least squares weighted with the Poisson variances, over the contiguous
// bins around the highest one whose smoothed counts stay above 80 % of the
// peak. The standard error is the fit's, propagated to the maximum.
Mode histogram_mode(std::vector<double> v)
{
   std::sort(v.begin(), v.end());
   const std::size_t n = v.size(), m = n / 10;
   std::size_t best = 0;
   for (std::size_t i = 0; i + m < n; ++i)
      if (v[i + m] - v[i] < v[best + m] - v[best]) best = i;
   const double w = v[best + m] - v[best], centre = 0.5 * (v[best + m] + v[best]);
   const int bins = 400;
   const double h = w / 25, lo = centre - bins / 2 * h;
   std::vector<double> count(bins, 0.0);
   for (double x : v) {
      const double b = std::floor((x - lo) / h);
      if (b >= 0 && b < bins) count[static_cast<std::size_t>(b)] += 1;
   }
   const auto smooth = [&](int i) {
      double s = 0;
      for (int j = std::max(0, i - 3); j <= std::min(bins - 1, i + 3); ++j) s += count[static_cast<std::size_t>(j)];
      return s;
   };
   int peak = 0;
   for (int i = 1; i < bins; ++i)
      if (smooth(i) > smooth(peak)) peak = i;
   const double top = smooth(peak);
   int a = peak, b = peak;
   while (a > 0 && smooth(a - 1) > 0.8 * top) --a;
   while (b < bins - 1 && smooth(b + 1) > 0.8 * top) ++b;
   EXPECT_GE(b - a, 10) << "too few bins around the peak";
   // Weighted least squares of y = c0 + c1 u + c2 u^2 + c3 u^3, u the bin
   // centre's offset from the peak bin in bins: the cubic term takes up the
   // peak's skewness, which would pull a parabola's vertex towards the tail.
   constexpr int K = 4;
   double S[K][2 * K] = {}, r[K] = {};
   for (int i = a; i <= b; ++i) {
      const double y = count[static_cast<std::size_t>(i)], wgt = 1 / std::max(y, 1.0), u = i - peak;
      const double p[K] = {1, u, u * u, u * u * u};
      for (int j = 0; j < K; ++j) {
         r[j] += wgt * p[j] * y;
         for (int k = 0; k < K; ++k) S[j][k] += wgt * p[j] * p[k];
      }
   }
   // Gauss-Jordan on [S | 1]: the right half becomes S^-1, the covariance of
   // the coefficients.
   for (int j = 0; j < K; ++j) S[j][K + j] = 1;
   for (int j = 0; j < K; ++j) {
      const double d = S[j][j];
      for (int k = 0; k < 2 * K; ++k) S[j][k] /= d;
      for (int i = 0; i < K; ++i)
         if (i != j) {
            const double f = S[i][j];
            for (int k = 0; k < 2 * K; ++k) S[i][k] -= f * S[j][k];
         }
   }
   double c[K] = {};
   for (int j = 0; j < K; ++j)
      for (int k = 0; k < K; ++k) c[j] += S[j][K + k] * r[k];
   // The maximum, where c1 + 2 c2 u + 3 c3 u^2 = 0, by Newton from the
   // parabola's vertex; its gradient in the coefficients by implicit
   // differentiation.
   double u0 = -c[1] / (2 * c[2]);
   for (int it = 0; it < 20; ++it) u0 -= (c[1] + 2 * c[2] * u0 + 3 * c[3] * u0 * u0) / (2 * c[2] + 6 * c[3] * u0);
   const double slope = 2 * c[2] + 6 * c[3] * u0;
   const double g[K] = {0, -1 / slope, -2 * u0 / slope, -3 * u0 * u0 / slope};
   double var = 0;
   for (int j = 0; j < K; ++j)
      for (int k = 0; k < K; ++k) var += g[j] * S[j][K + k] * g[k];
   return {lo + (peak + u0 + 0.5) * h, std::sqrt(var) * h};
}

struct Case {
   const char* species;
   double T, dx; // MeV, mm
};

class MostProbableLoss : public ::testing::TestWithParam<Case> {};

// 10^6 draws: the mode's statistical error is at most about 0.1 % of it (printed
// and bounded below), well inside the 1 % asked of the agreement.
TEST_P(MostProbableLoss, IsTheModeOfTheDraws)
{
   const Case c = GetParam();
   const Eloss e(Tesrak::species_from_name(c.species), Eloss::NoReseed{});
   Tesrak::PhiloxRandom rng(20261225, static_cast<std::uint64_t>(c.T * 10 + c.dx));
   std::vector<double> draws(1000000);
   for (double& d : draws) d = e.get_dEdx(c.T, c.dx, rng);
   const Mode sampled = histogram_mode(draws);
   const double mode = e.most_probable_dEdx(c.T, c.dx);
   RecordProperty("kappa", std::to_string(e.get_kepa(c.T, c.dx)));
   EXPECT_LT(sampled.error, 0.004 * sampled.value) << "the estimate is too noisy to test 1 %";
   EXPECT_NEAR(mode, sampled.value, 0.01 * sampled.value)
      << c.species << " at " << c.T << " MeV in " << c.dx << " mm, kappa " << e.get_kepa(c.T, c.dx)
      << ": sampled mode " << sampled.value << " +- " << sampled.error << ", Bichsel's formula "
      << e.get_MPV_dEdx(c.T, c.dx) << ", mean " << e.get_mean_dEdx(c.T, 0);
}

INSTANTIATE_TEST_SUITE_P(Steps, MostProbableLoss,
                         ::testing::Values(Case{"proton", 5, 1}, Case{"proton", 5, 3}, Case{"proton", 10, 1},
                                           Case{"proton", 20, 1}, Case{"proton", 20, 3}, Case{"proton", 100, 1},
                                           Case{"proton", 100, 3}, Case{"proton", 300, 1}, Case{"proton", 300, 3},
                                           Case{"proton", 1000, 1}, Case{"proton", 1000, 3},
                                           Case{"muon", 1000, 1}, Case{"muon", 1000, 3}));

// Where Landau's theory holds the mode is Landau's, which Bichsel's formula
// reproduces to the size of its log-term approximation.
TEST(MostProbableLossFormula, AgreesWithBichselForThinSteps)
{
   const Eloss muon(Tesrak::species_from_name("muon"), Eloss::NoReseed{});
   for (double T : {1000.0, 10000.0}) {
      ASSERT_LT(muon.get_kepa(T, 0.3), 0.01);
      EXPECT_NEAR(muon.most_probable_dEdx(T, 0.3), muon.get_MPV_dEdx(T, 0.3), 0.01 * muon.get_MPV_dEdx(T, 0.3));
   }
}

TEST(MostProbableLossFormula, ZeroWhereKappaIsUndefined)
{
   const Eloss proton(Tesrak::species_from_name("proton"), Eloss::NoReseed{});
   EXPECT_EQ(proton.most_probable_dEdx(std::nan(""), 1), 0.0);
}

} // namespace
