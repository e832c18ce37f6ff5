// Steps so short that the Landau or Vavilov draw would lose negative energy:
// the loss is negative where lambda < lambda0 = -(ln kappa + beta2 +
// 0.422784) - Delta_mean / xi, which reaches the body of the distributions
// only in steps of about 0.1 um and below (or slow particles with kappa near
// 0.01). There the mean-conserving draws take a Gamma distribution of the
// mean loss and Bohr's variance xi T_max (1 - beta2 / 2) instead.
//
// The Vavilov regime does draw negative losses with real species: the Bethe
// mean is at least 2 xi, so at kappa = 0.01 lambda0 reaches up to +2.2
// (protons below 0.1 MeV), well inside the body; 1 MeV protons in 10 nm
// steps lost negative energy in 6 % of the steps.
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "SamplingTestSupport.h"

#include "TRandom3.h"
#include "TVector3.h"
#include "tesrak/Eloss.h"
#include "tesrak/MCSSim.h"
#include "tesrak/fluctuations/Landau.h"
#include "tesrak/fluctuations/TruncatedLandau.h"
#include "tesrak/fluctuations/Vavilov.h"
#include "tesrak/fluctuations/VavilovSampler.h"
#include "tesrak/sim/TrackBatch.h"
#include "tesrak/sim/TrackSimulator.h"

namespace {

using Tesrak::Eloss;

using SamplingTest::DesignDraws;
using SamplingTest::LambdaOf;
using SamplingTest::Parameters;
using SamplingTest::CsdaRange;
using SamplingTest::RangeEstimate;
using SamplingTest::Step;

struct Case {
   int species;
   double T, dx;
};

TEST(ThinSteps, NoStepLosesNegativeEnergyAndTheMeanAndVarianceAreKept)
{
   // 1e5 draws each. The mean against get_mean_dEdx within 5 standard errors
   // sigma / sqrt(n) of Bohr's sigma (not the sample's own: with Gamma shapes
   // far below 1 the mean comes from rare large draws, which a sample of
   // 1e5 may lack, and so does its variance). The variance against Bohr's
   // within 5 standard errors of a sample variance, sigma2 sqrt((2 + 6 /
   // shape) / n) (the Gamma's excess kurtosis is 6 / shape): tight for
   // shapes near 1, loose for the tiny ones.
   const Case cases[] = {
      {4, 1, 1e-9},     // Landau, kappa 2.1e-6, lambda0 7.8: 85 % negative before; shape 5e-5
      {4, 1, 1e-7},     // Landau, kappa 2.1e-4, lambda0 3.2: 68 %, mean 96 % high; shape 5e-3
      {4, 10, 1e-4},    // Landau, kappa 2.1e-3, lambda0 -3.75: F = 1e-8, just above 1e-9
      {1, 1, 1e-5},     // pion, Landau, kappa 4.6e-4, lambda0 -1.4: 5.5 %
      {5, 0.01, 1e-4},  // electron, Landau, kappa 2.5e-3, lambda0 -3.75
      {3, 1000, 1e-6},  // 1 GeV muon, Landau, kappa 1e-10, lambda0 -1.9: 2 %; shape 1e-7,
                        // so that 1e5 draws say nothing of the mean: the sign only
      {4, 1, 1e-5},     // Vavilov, kappa 0.021, lambda0 -1.4: 5.7 % negative before; shape 0.5
      {4, 0.1, 1e-6},   // Vavilov, kappa 0.21, lambda0 -0.85: 17 %
      {4, 0.001, 1e-9}, // Vavilov, kappa 2.1, lambda0 -3.2: 2e-4; shape 8
   };
   TRandom3 rng(2718);
   for (const Case& c : cases) {
      const Eloss e(c.species, Eloss::NoReseed{});
      const Step s = Parameters(e, c.T, c.dx);
      ASSERT_NEAR(s.kappa, e.get_kepa(c.T, c.dx), 1e-9 * s.kappa);
      const double shape = s.mean * s.mean / s.sigma2;
      const int n = 100000;
      int negative = 0;
      double sum = 0, sum2 = 0;
      for (int i = 0; i < n; ++i) {
         const double v = e.get_dEdx(c.T, c.dx, rng);
         if (!(v >= 0)) ++negative;
         const double d = v - s.mean;
         sum += d;
         sum2 += d * d;
      }
      const double offset = sum / n, variance = sum2 / n - offset * offset;
      SCOPED_TRACE(testing::Message() << "species " << c.species << " T " << c.T << " dx " << c.dx << " kappa "
                                      << s.kappa << " lambda0 " << s.lambda0 << " shape " << shape << ": mean "
                                      << s.mean + offset << " against " << s.mean << ", variance " << variance
                                      << " against " << s.sigma2);
      EXPECT_EQ(negative, 0);
      EXPECT_NEAR(offset, 0.0, 5 * std::sqrt(s.sigma2 / n));
      EXPECT_NEAR(variance / s.sigma2, 1.0, 5 * std::sqrt((2 + 6 / shape) / n));
   }
}

TEST(ThinSteps, SwitchOffKeepsTheDesignsNegativeDraws)
{
   // The unbounded Landau and the restricted Vavilov from the same uniforms
   // as a twin generator, and negative in the fraction their distribution
   // puts below lambda0 (binomial, 5 standard deviations).
   const DesignDraws design;
   const Case cases[] = {{4, 1, 1e-9}, {4, 1, 1e-5}};
   for (const Case& c : cases) {
      const Eloss p(4, Eloss::NoReseed{});
      const Step s = Parameters(p, c.T, c.dx);
      const bool landau = s.kappa < 0.01;
      TRandom3 a(6), twin(6);
      const int n = 20000;
      int negative = 0;
      for (int i = 0; i < n; ++i) {
         const double v = p.get_dEdx(c.T, c.dx, a);
         const double u = twin.Rndm();
         const double lambda = landau ? Tesrak::landau_quantile(u)
                                      : Tesrak::VavilovSampler::instance().quantile(u, s.kappa, s.beta2);
         ASSERT_NEAR(LambdaOf(s, v, c.dx), lambda, 1e-9 * std::fabs(lambda) + 1e-6) << c.dx;
         if (v < 0) ++negative;
      }
      const double F = landau ? Tesrak::landau_cdf(s.lambda0)
                              : Tesrak::vavilov_restricted_cdf(s.lambda0, s.kappa, s.beta2);
      EXPECT_GT(F, 0.05);
      EXPECT_NEAR(static_cast<double>(negative) / n, F, 5 * std::sqrt(F * (1 - F) / n)) << c.dx;
   }
}

TEST(ThinSteps, StepsThatCannotLoseNegativeEnergyDrawAsBefore)
{
   // Where lambda0 lies below what the draw reaches (Landau: F(lambda0) <
   // 1e-9; Vavilov: below the sampler's lowest lambda, -5 or above), the
   // mean-conserving draw is the one it was: the design's draw itself, bit
   // for bit, below the Landau cut and where the Vavilov has no tail above
   // 40 (kappa >= 0.2), and otherwise the documented formula from the same
   // uniform, computed here from landau_quantile and full_quantile.
   const Case cases[] = {
      {3, 300, 1},       // Landau, kappa 7.6e-4, lambda0 -16
      {4, 10, 1.2e-4},   // Landau, kappa 2.5e-3, lambda0 -3.93: F = 7e-10, the Landau kept
      {4, 10, 1.5e-4},   // Landau, lambda0 -4.15
      {3, 1000, 2e-5},   // Landau, kappa 1.9e-9, lambda0 -4.8
      {4, 500, 1},       // Vavilov, kappa 0.012, with its tail
      {4, 10, 5e-4},     // Vavilov, kappa 0.0105, lambda0 -5.4
      {4, 100, 1},       // Vavilov, kappa 0.23
      {4, 1, 2e-4},      // Vavilov, kappa 0.41, lambda0 -4.4: above -5, below the sampler's end
   };
   const auto& sampler = Tesrak::VavilovSampler::instance();
   for (const Case& c : cases) {
      const Eloss e(c.species, Eloss::NoReseed{});
      const Step s = Parameters(e, c.T, c.dx);
      const bool landau = s.kappa < 0.01;
      if (landau) EXPECT_LT(Tesrak::landau_cdf(s.lambda0), 1e-9);
      else EXPECT_LT(s.lambda0, sampler.full_quantile(0, s.kappa, s.beta2));
      const double lambdaMax = Tesrak::landau_lambda_max(s.kappa, s.beta2);
      TRandom3 on(9), off(9), twin(9);
      for (int i = 0; i < 20000; ++i) {
         const double now = e.get_dEdx(c.T, c.dx, on);
         double before;
         {
            const DesignDraws design;
            before = e.get_dEdx(c.T, c.dx, off);
         }
         const double u = twin.Rndm();
         if (landau) {
            const double lambda = Tesrak::landau_quantile(u);
            if (lambda < lambdaMax * (1 - 1e-6)) {
               ASSERT_EQ(now, before) << c.species << " " << c.T << " " << c.dx << " draw " << i;
               ASSERT_NEAR(LambdaOf(s, now, c.dx), lambda, 1e-9 * std::fabs(lambda) + 1e-7);
            }
         } else {
            const double lambda = sampler.full_quantile(u, s.kappa, s.beta2);
            ASSERT_NEAR(LambdaOf(s, now, c.dx), lambda, 1e-9 * std::fabs(lambda) + 1e-7)
               << c.species << " " << c.T << " " << c.dx << " draw " << i;
            if (s.kappa >= 0.2) {
               ASSERT_EQ(now, before);
            }
         }
      }
   }
}

TEST(ThinSteps, TracksOfThinStepsLeaveNoNegativeChargeAndReachTheirRange)
{
   // Straight and scattered tracks of slow particles in steps of 10-100 pm
   // cross the Landau, Vavilov and Gauss regimes with the Gamma draws in
   // between. With the design's draws they recorded negative charge, and
   // the proton and pion tracks fell short of their range by a factor 2;
   // now no point has dQ < 0 and the mean length of 20 tracks is within 5
   // standard errors (Bohr's straggling / sqrt(20)) and two steps of the
   // range (measured: within 0.5 %).
   const Case cases[] = {{4, 0.1, 1e-8}, {1, 0.1, 1e-7}, {5, 0.01, 1e-7}};
   TRandom3 rng(1618);
   for (const Case& c : cases) {
      const Eloss e(c.species, Eloss::NoReseed{});
      const RangeEstimate expected = CsdaRange(e, c.T, 1e-6 * c.T, 2000);
      for (bool scattered : {false, true}) {
         const int tracks = 20;
         double sum = 0;
         int negative = 0;
         for (int i = 0; i < tracks; ++i) {
            Tesrak::MCS::MCStrack t;
            if (scattered)
               Tesrak::MCS::MCSTrackSim(t, c.species, c.T, TVector3(0, 0, 0), TVector3(0, 0, 1), c.dx, rng);
            else
               Tesrak::MCS::LineTrackSim(t, c.species, c.T, TVector3(0, 0, 0), TVector3(0, 0, 1), c.dx, rng);
            negative += static_cast<int>(std::count_if(t.dQ.begin(), t.dQ.end(), [](double q) { return !(q >= 0); }));
            sum += t.N * c.dx;
         }
         const double mean = sum / tracks;
         SCOPED_TRACE(testing::Message() << "species " << c.species << " T " << c.T << " dx " << c.dx
                                         << (scattered ? " scattered" : " straight") << ": mean length " << mean
                                         << " range " << expected.range << " straggling " << expected.straggling);
         EXPECT_EQ(negative, 0);
         EXPECT_NEAR(mean, expected.range, 5 * expected.straggling / std::sqrt(tracks) + 2 * c.dx);
      }
   }
}

TEST(ThinSteps, ThePhysicalSimulatorsThinStepTracksReachTheirRange)
{
   // Steps that lose nothing (most Gamma draws) no longer end the track
   // there: 0.1 MeV protons in 1e-8 mm steps, 20 tracks, as above; against
   // the simulator's own range.
   Tesrak::TrackOptions o;
   o.delta_rays = false; // one track per start: the stepping core without delta rays
   o.species = 4;
   o.step = 1e-8;
   o.scattering = false;
   const Tesrak::TrackSimulator sim(o);
   const Eloss e(4, Eloss::NoReseed{});
   const double T = 0.1, straggling = CsdaRange(e, T, 1e-6 * T, 2000).straggling, range = sim.csda_range(T);
   TRandom3 rng(31);
   Tesrak::TrackBatch b;
   const int tracks = 20;
   for (int i = 0; i < tracks; ++i) sim.simulate(T, TVector3(0, 0, 0), TVector3(0, 0, 1), rng, b, i);
   double sum = 0;
   for (double l : b.length) sum += l;
   EXPECT_NEAR(sum / tracks, range, 5 * straggling / std::sqrt(tracks) + 2 * o.step);
   EXPECT_EQ(std::count_if(b.dE.begin(), b.dE.end(), [](double d) { return !(d >= 0); }), 0);
   EXPECT_EQ(std::count_if(b.dQ.begin(), b.dQ.end(), [](double q) { return !(q >= 0); }), 0);
}

TEST(ThinSteps, TheDesignsDrawsLeaveNegativeCharge)
{
   // The fixture of the test above, with the switch off.
   const DesignDraws design;
   TRandom3 rng(1618);
   Tesrak::MCS::MCStrack t;
   Tesrak::MCS::LineTrackSim(t, 1, 0.3, TVector3(0, 0, 0), TVector3(0, 0, 1), 1e-7, rng);
   EXPECT_GT(std::count_if(t.dQ.begin(), t.dQ.end(), [](double q) { return q < 0; }), 0);
}

} // namespace
