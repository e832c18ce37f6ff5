#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "TRandom3.h"
#include "tesrak/Eloss.h"
#include "tesrak/fluctuations/Landau.h"
#include "tesrak/fluctuations/Vavilov.h"

namespace {

using Tesrak::Eloss;

// Forwards to a Mersenne Twister and counts what each draw asked for.
class CountingRandom : public TRandom3 {
public:
   using TRandom3::TRandom3;
   Double_t Rndm() override { ++uniforms; return TRandom3::Rndm(); }
   Double_t Gaus(Double_t mean, Double_t sigma) override { ++gaus; return TRandom3::Gaus(mean, sigma); }
   Double_t Landau(Double_t mpv, Double_t sigma) override { ++landau; return TRandom3::Landau(mpv, sigma); }
   int uniforms = 0, gaus = 0, landau = 0;
};

// Installs a counting generator as gRandom for the test's lifetime.
class CountedDraws : public ::testing::Test {
protected:
   void SetUp() override
   {
      Eloss::set_auto_reseed(false);
      saved_ = gRandom;
      gRandom = &rng;
   }
   void TearDown() override
   {
      gRandom = saved_;
      Eloss::set_auto_reseed(true);
   }
   void Reset() { rng.uniforms = rng.gaus = rng.landau = 0; }
   CountingRandom rng{17};

private:
   TRandom* saved_ = nullptr;
};

enum class Regime { Landau, Vavilov, Gauss, None };

Regime Observed(const CountingRandom& r)
{
   if (r.landau == 1 && r.gaus == 0) return Regime::Landau;
   if (r.gaus == 1 && r.landau == 0) return Regime::Gauss;
   if (r.gaus == 0 && r.landau == 0 && r.uniforms > 0) return Regime::Vavilov;
   return Regime::None;
}

TEST_F(CountedDraws, RegimeFollowsKappaWithExactBoundaries)
{
   struct Case {
      int species;
      double T, dx;
      Regime regime;
   };
   const Case cases[] = {
      {3, 300, 1, Regime::Landau},                        // kappa ~ 7.6e-4
      {4, 100, 0.04375917165298797, Regime::Vavilov},     // kappa = 0.01 exactly
      {4, 100, std::nextafter(0.04375917165298797, 0.0), Regime::Landau},
      {4, 100, std::nextafter(43.759171652987966, 0.0), Regime::Vavilov},
      {4, 100, 43.759171652987966, Regime::Gauss},        // kappa = 10 exactly
      {1, 1, 0.0002153986985881207, Regime::Vavilov},
      {1, 1, 0.21539869858812075, Regime::Gauss},
      {4, 10, 1, Regime::Gauss},
   };
   for (const auto& c : cases) {
      const Eloss e(c.species);
      Reset();
      const double v = e.get_dEdx(c.T, c.dx);
      EXPECT_EQ(Observed(rng), c.regime) << c.species << " T=" << c.T << " dx=" << c.dx << " kappa="
                                         << e.get_kepa(c.T, c.dx);
      EXPECT_TRUE(std::isfinite(v));
   }
}

TEST_F(CountedDraws, DegenerateArgumentsFollowTheStatedOutcomes)
{
   const Eloss p(4);
   const double M = p.get_mass(), nan = std::nan("");
   // No kappa: 0, and the generator is left exactly where it was.
   for (double T : {nan, -0.5 * M}) {
      TRandom3 twin(99);
      rng.SetSeed(99);
      Reset();
      EXPECT_EQ(p.get_dEdx(T, 1.0), 0.0);
      EXPECT_EQ(rng.uniforms + rng.gaus + rng.landau, 0);
      EXPECT_EQ(rng.Rndm(), twin.Rndm());
   }
   Reset();
   EXPECT_EQ(p.get_dEdx(100, nan), 0.0);
   EXPECT_EQ(rng.uniforms, 0);
   // dx <= 0: kappa <= 0, one Landau draw, NaN.
   for (double dx : {0.0, -1.0}) {
      Reset();
      EXPECT_TRUE(std::isnan(p.get_dEdx(100, dx)));
      EXPECT_EQ(Observed(rng), Regime::Landau);
   }
   // T = 0: kappa = +inf, one Gauss draw with NaN parameters.
   Reset();
   EXPECT_TRUE(std::isnan(p.get_dEdx(0, 1.0)));
   EXPECT_EQ(Observed(rng), Regime::Gauss);
}

// Step parameters computed here from the textbook expressions.
struct Step {
   double kappa, beta2, xi, Tmax, mean;
};

Step Parameters(const Eloss& e, double T, double dx)
{
   const double M = e.get_mass(), me = 0.510998918;
   const double gamma = 1 + T / M, bg2 = gamma * gamma - 1, r = me / M;
   const double Tmax = 2 * me * bg2 / (1 + 2 * gamma * r + r * r);
   const double beta2 = bg2 / (gamma * gamma);
   const double xi = 0.5 * 30.7075 * 18 / 2.493358273831664e23 / beta2 * dx * e.get_density();
   return {xi / Tmax, beta2, xi, Tmax, e.get_mean_dEdx(T, 0)};
}

// Landau's variable of each sampled dE/dx.
std::vector<double> SampledLambda(const Eloss& e, double T, double dx, int n)
{
   const Step s = Parameters(e, T, dx);
   EXPECT_NEAR(s.kappa, e.get_kepa(T, dx), 1e-9 * s.kappa);
   std::vector<double> lambda(n);
   for (auto& l : lambda) l = (e.get_dEdx(T, dx) - s.mean) * dx / s.xi - std::log(s.kappa) - s.beta2 - 0.422784;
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
   gRandom->SetSeed(12);
   for (const auto& c : cases) {
      const Eloss e(c.species);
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

} // namespace
