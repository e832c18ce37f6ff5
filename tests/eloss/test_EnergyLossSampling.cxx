#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "TVector3.h"
#include "tesrak/MCSSim.h"

#include <gtest/gtest.h>

#include "SamplingTestSupport.h"

#include "TRandom3.h"
#include "tesrak/Eloss.h"
#include "tesrak/fluctuations/Landau.h"
#include "tesrak/fluctuations/TruncatedLandau.h"
#include "tesrak/fluctuations/Vavilov.h"
#include "tesrak/fluctuations/VavilovSampler.h"

namespace {

using Tesrak::Eloss;

using SamplingTest::DesignDraws;
using SamplingTest::Parameters;
using SamplingTest::CsdaRange;
using SamplingTest::RangeEstimate;
using SamplingTest::Step;

// Landau's variable of each sampled dE/dx.
std::vector<double> SampledLambda(const Eloss& e, double T, double dx, int n)
{
   const Step s = Parameters(e, T, dx);
   EXPECT_NEAR(s.kappa, e.get_kepa(T, dx), 1e-9 * s.kappa);
   std::vector<double> lambda(n);
   for (auto& l : lambda) l = SamplingTest::LambdaOf(s, e.get_dEdx(T, dx), dx);
   std::sort(lambda.begin(), lambda.end());
   return lambda;
}

// Empirical distribution against a reference CDF at a set of points; each
// fraction is binomial with n draws: 5 standard deviations.
template <class Cdf>
void ExpectDistribution(const std::vector<double>& sorted, Cdf cdf, const std::vector<double>& points)
{
   const double n = sorted.size();
   for (double x : points) {
      const double F = cdf(x);
      const double empirical = (std::upper_bound(sorted.begin(), sorted.end(), x) - sorted.begin()) / n;
      EXPECT_NEAR(empirical, F, 5 * std::sqrt(F * (1 - F) / n) + 1e-9) << "at " << x;
   }
}

TEST(EnergyLossSampling, ThinStepsFollowLandau)
{
   const DesignDraws design;
   const Eloss mu(3);
   gRandom->SetSeed(11);
   const auto lambda = SampledLambda(mu, 300, 1, 40000);
   ExpectDistribution(lambda, Tesrak::landau_cdf, {-2.5, -1.5, -0.8, -0.22278, 0.5, 1.5, 3, 6, 15, 50});
}

TEST(EnergyLossSampling, IntermediateStepsFollowTheRestrictedVavilov)
{
   struct Case {
      int species;
      double T, dx;
   };
   const Case cases[] = {{4, 100, 1}, {4, 50, 5}, {3, 50, 1}, {1, 30, 2}};
   const DesignDraws design;
   gRandom->SetSeed(12);
   for (const auto& c : cases) {
      // Without re-seeding: the draws follow from the seed above.
      const Eloss e(c.species, Eloss::NoReseed{});
      const Step s = Parameters(e, c.T, c.dx);
      ASSERT_GE(s.kappa, 0.01);
      ASSERT_LT(s.kappa, 10);
      const auto lambda = SampledLambda(e, c.T, c.dx, 20000);
      EXPECT_GE(lambda.front(), -5 - 1e-9);
      EXPECT_LE(lambda.back(), 40 + 1e-9);
      // Points spread over the body of the distribution.
      const double mean = 0.5772156649015329 - 1 - std::log(s.kappa) - s.beta2;
      const double sd = std::sqrt((1 - 0.5 * s.beta2) / s.kappa);
      std::vector<double> points;
      for (double z : {-1.5, -1.0, -0.5, 0.0, 0.5, 1.0, 2.0, 3.0})
         points.push_back(std::clamp(mean + z * sd, -4.9, 39.9));
      ExpectDistribution(lambda, [&](double x) { return Tesrak::vavilov_restricted_cdf(x, s.kappa, s.beta2); },
                         points);
   }
}

TEST(EnergyLossSampling, ThickStepsAreGaussianAroundTheMean)
{
   const Eloss p(4);
   const double T = 10, dx = 1;
   const Step s = Parameters(p, T, dx);
   ASSERT_GE(s.kappa, 10);
   const double sigma = std::sqrt(s.Tmax * s.xi * (1 - s.beta2 / 2)) / dx;
   EXPECT_NEAR(sigma, 0.0995, 5e-4);
   gRandom->SetSeed(13);
   const int n = 40000;
   std::vector<double> z(n);
   for (auto& v : z) v = (p.get_dEdx(T, dx) - s.mean) / sigma;
   std::sort(z.begin(), z.end());
   ExpectDistribution(z, [](double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }, {-2, -1, -0.5, 0, 0.5, 1, 2});
}

// The mean-conserving draws (the default).

struct Sampled {
   int species;
   double T, dx;
};

TEST(EnergyLossSampling, MeanOfDrawsIsTheBetheMeanInEveryRegime)
{
   // kappa from 5e-6 to 5, beta2 from 0.1 to 0.99, muons, pions, protons.
   // 1e6 draws each; the tolerance is 5 standard errors of the mean taken
   // from the sample itself (the truncated Landau's variance grows like
   // lambda_max, ~1/kappa: about 1 % of the mean at kappa = 5e-6, 0.1 % at
   // kappa = 1e-3, 0.01 % in the Vavilov regime).
   const Sampled cases[] = {
      {3, 1000, 0.05},  // kappa 4.8e-6, beta2 0.99
      {4, 2000, 0.03},  // 3.6e-5, 0.90
      {4, 100, 1e-3},   // 2.3e-4, 0.18
      {1, 200, 0.3},    // 7.0e-4, 0.83
      {3, 300, 1},      // 7.6e-4, 0.93
      {4, 1000, 1},     // 3.8e-3, 0.77
      {4, 300, 0.3},    // 8.9e-3, 0.43
      {4, 500, 1},      // 0.012, 0.57: the restricted draw fell 3 % short here
      {1, 60, 1},       // 0.018, 0.51
      {3, 30, 1},       // 0.037, 0.39
      {1, 100, 20},     // 0.15, 0.66
      {3, 10, 2},       // 0.58, 0.17
      {4, 60, 3},       // 1.8, 0.12
      {3, 10, 17},      // 4.9, 0.17
   };
   TRandom3 rng(31415);
   for (const Sampled& c : cases) {
      const Eloss e(c.species, Eloss::NoReseed{});
      const double expected = e.get_mean_dEdx(c.T, 0);
      const int n = 1000000;
      double sum = 0, sum2 = 0;
      for (int i = 0; i < n; ++i) {
         const double d = e.get_dEdx(c.T, c.dx, rng) - expected;  // centred: no cancellation in the variance
         sum += d;
         sum2 += d * d;
      }
      const double offset = sum / n;
      const double standardError = std::sqrt((sum2 / n - offset * offset) / (n - 1));
      EXPECT_NEAR(offset, 0.0, 5 * standardError)
         << "species " << c.species << " T " << c.T << " dx " << c.dx << " kappa " << e.get_kepa(c.T, c.dx)
         << ": mean " << expected + offset << " against " << expected;
   }
}

TEST(EnergyLossSampling, NoThinStepLosesMoreThanTheTruncationAllows)
{
   // 1 GeV muon in 3 mm steps: once 3.3e4 MeV lost in one step with the
   // unbounded Landau draw, and losses above T_max in 3e-4 of the steps.
   const Eloss mu(3, Eloss::NoReseed{});
   TRandom3 rng(8);
   for (double dx : {3.0, 0.05}) {
      const Step s = Parameters(mu, 1000, dx);
      ASSERT_LT(s.kappa, 0.01);
      const double lambdaMax = Tesrak::landau_lambda_max(s.kappa, s.beta2);
      double highest = -1e300;
      for (int i = 0; i < 1000000; ++i) {
         const double loss = mu.get_dEdx(1000, dx, rng) * dx;
         highest = std::max(highest, loss);
      }
      const double lambda = (highest / dx - s.mean) * dx / s.xi - std::log(s.kappa) - s.beta2 - 0.422784;
      EXPECT_LE(lambda, lambdaMax * (1 + 1e-6)) << "dx " << dx;
      EXPECT_LE(highest, s.Tmax) << "dx " << dx;
   }
}

// Largest distance between the empirical distribution of the sorted sample
// and cdf.
template <class Cdf>
double Kolmogorov(const std::vector<double>& sorted, Cdf cdf)
{
   const double n = sorted.size();
   double d = 0;
   for (std::size_t i = 0; i < sorted.size(); ++i) {
      const double F = cdf(sorted[i]);
      d = std::max({d, std::fabs(F - i / n), std::fabs((i + 1) / n - F)});
   }
   return d;
}

TEST(EnergyLossSampling, BodyOfTheDrawIsTheDesignsDistribution)
{
   // Below lambda = 100 (Landau) and within [-5, 40] (Vavilov) the draws
   // follow the original distributions, renormalised. Kolmogorov bound
   // 1.63 / sqrt(n) (1 % false alarms), plus the sampler table's 1e-4.
   TRandom3 rng(99);
   {
      const Eloss mu(3, Eloss::NoReseed{});
      const Step s = Parameters(mu, 300, 1);
      std::vector<double> body;
      for (int i = 0; i < 200000; ++i) {
         const double l = (mu.get_dEdx(300, 1, rng) - s.mean) / s.xi - std::log(s.kappa) - s.beta2 - 0.422784;
         if (l <= 100) body.push_back(l);
      }
      std::sort(body.begin(), body.end());
      const double top = Tesrak::landau_cdf(100);
      const double d = Kolmogorov(body, [&](double x) { return Tesrak::landau_cdf(x) / top; });
      EXPECT_LE(d, 1.63 / std::sqrt(body.size()));
      RecordProperty("landau_body_distance", std::to_string(d));
   }
   for (const Sampled& c : {Sampled{4, 500, 1}, Sampled{1, 60, 1}}) {
      const Eloss e(c.species, Eloss::NoReseed{});
      const Step s = Parameters(e, c.T, c.dx);
      std::vector<double> body;
      int above = 0;
      for (int i = 0; i < 50000; ++i) {
         const double l = (e.get_dEdx(c.T, c.dx, rng) - s.mean) * c.dx / s.xi - std::log(s.kappa) - s.beta2 - 0.422784;
         if (l <= 40) body.push_back(l);
         else ++above;
      }
      std::sort(body.begin(), body.end());
      const double d = Kolmogorov(body, [&](double x) { return Tesrak::vavilov_restricted_cdf(x, s.kappa, s.beta2); });
      EXPECT_LE(d, 1.63 / std::sqrt(body.size()) + 1e-4);
      RecordProperty("vavilov_body_distance_kappa_" + std::to_string(s.kappa), std::to_string(d));
      EXPECT_GT(above, 0);  // the tail is drawn
   }
}

TEST(EnergyLossSampling, StraightTracksReachTheirRangeWithBohrsStraggling)
{
   // The mean length of 300 tracks (a step per point) within 1 % of the
   // range (its standard error is ~0.1 %); their rms spread within 25 % of
   // Bohr's estimate (the spread's own standard error is ~5 %). Before the
   // truncation tracks fell 15-26 % short with a spread of 17-21 %.
   const Sampled cases[] = {{4, 300, 0.1}, {1, 500, 0.3}, {3, 1000, 1}};
   TRandom3 rng(4242);
   for (const Sampled& c : cases) {
      const Eloss e(c.species, Eloss::NoReseed{});
      const RangeEstimate expected = CsdaRange(e, c.T, 0.5, 4000);
      const int tracks = 300;
      double sum = 0, sum2 = 0;
      Tesrak::MCS::MCStrack t;
      for (int i = 0; i < tracks; ++i) {
         t = Tesrak::MCS::MCStrack();
         Tesrak::MCS::LineTrackSim(t, c.species, c.T, TVector3(0, 0, 0), TVector3(0, 0, 1), c.dx, rng);
         const double length = t.N * c.dx;
         sum += length;
         sum2 += length * length;
      }
      const double mean = sum / tracks, rms = std::sqrt(sum2 / tracks - mean * mean);
      SCOPED_TRACE(testing::Message() << "species " << c.species << " T " << c.T << " dx " << c.dx << ": mean "
                                      << mean << " range " << expected.range << " rms " << rms << " Bohr "
                                      << expected.straggling);
      EXPECT_NEAR(mean / expected.range, 1.0, 0.01);
      EXPECT_NEAR(rms / expected.straggling, 1.0, 0.25);
   }
}

TEST(EnergyLossSampling, MuonTracksEndWithLittleEnergyLeft)
{
   // 1 GeV muons in 1 mm steps: with the unbounded Landau draw 8-16 % of the
   // tracks ended while the last point still held more than 10 MeV.
   const Eloss mu(3, Eloss::NoReseed{});
   const double M = mu.get_mass();
   TRandom3 rng(77);
   int leftOver = 0;
   Tesrak::MCS::MCStrack t;
   for (int i = 0; i < 1000; ++i) {
      t = Tesrak::MCS::MCStrack();
      Tesrak::MCS::LineTrackSim(t, 3, 1000, TVector3(0, 0, 0), TVector3(0, 0, 1), 1.0, rng);
      const double p = t.mom.back();
      if (std::sqrt(p * p + M * M) - M > 10) ++leftOver;
   }
   EXPECT_EQ(leftOver, 0);
}

TEST(EnergyLossSampling, SwitchRestoresTheDesignsDraws)
{
   ASSERT_TRUE(Eloss::get_mean_conserving_fluctuations());
   // Off: the unbounded Landau draw and the restricted Vavilov draw,
   // from the same uniform as the mean-conserving draws.
   const Eloss p(4, Eloss::NoReseed{});
   const Step thin = Parameters(p, 1000, 1), mid = Parameters(p, 500, 1);
   TRandom3 a(5), b(5), c(5);
   for (int i = 0; i < 1000; ++i) {
      double thinOff, midOff;
      {
         const DesignDraws design;
         thinOff = p.get_dEdx(1000, 1, a);
         midOff = p.get_dEdx(500, 1, a);
      }
      const double thinOn = p.get_dEdx(1000, 1, b), midOn = p.get_dEdx(500, 1, b);
      const double u = c.Rndm();
      const double landau = Tesrak::landau_quantile(u);
      const double u2 = c.Rndm();
      const double vavilov = Tesrak::VavilovSampler::instance().quantile(u2, mid.kappa, mid.beta2);
      const double full = Tesrak::VavilovSampler::instance().full_quantile(u2, mid.kappa, mid.beta2);
      EXPECT_NEAR((thinOff - thin.mean) / thin.xi - std::log(thin.kappa) - thin.beta2 - 0.422784, landau,
                  1e-9 * std::fabs(landau) + 1e-9);
      EXPECT_NEAR((midOff - mid.mean) / mid.xi - std::log(mid.kappa) - mid.beta2 - 0.422784, vavilov, 1e-9);
      // On: the design's draw itself below the cut (u <= F(L)); above it,
      // the uniform is folded back under the cut.
      const double lambdaMax = Tesrak::landau_lambda_max(thin.kappa, thin.beta2);
      const double lambdaOn = (thinOn - thin.mean) / thin.xi - std::log(thin.kappa) - thin.beta2 - 0.422784;
      if (landau < lambdaMax * (1 - 1e-6)) {
         EXPECT_NEAR(lambdaOn, landau, 1e-9 * std::fabs(landau) + 1e-9);
      }
      EXPECT_LE(lambdaOn, lambdaMax * (1 + 1e-9));
      EXPECT_NEAR((midOn - mid.mean) / mid.xi - std::log(mid.kappa) - mid.beta2 - 0.422784, full, 1e-9);
   }
}

} // namespace
