// Which regime draws the loss of each step, the draws each regime's sampler
// takes, and the choice between the mean-conserving and the original draws:
// process-wide, per Eloss, and per TrackSimulator.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "SamplingTestSupport.h"

#include "TRandom3.h"
#include "TVector3.h"
#include "eloss/LossRegime.h"
#include "tesrak/Eloss.h"
#include "tesrak/MCSSim.h"
#include "tesrak/fluctuations/Gamma.h"
#include "tesrak/sim/TrackBatch.h"
#include "tesrak/sim/TrackSimulator.h"

namespace {

using Tesrak::Eloss;
using Tesrak::detail::draw_loss_at;
using Tesrak::detail::LossRegime;

using SamplingTest::CountingRandom;
using SamplingTest::Parameters;
using SamplingTest::ProcessWideDraws;
using SamplingTest::Step;

const char* Name(LossRegime r)
{
   switch (r) {
   case LossRegime::TruncatedLandau: return "TruncatedLandau";
   case LossRegime::VavilovFull: return "VavilovFull";
   case LossRegime::Gauss: return "Gauss";
   case LossRegime::Gamma: return "Gamma";
   case LossRegime::LandauUnbounded: return "LandauUnbounded";
   case LossRegime::VavilovRestricted: return "VavilovRestricted";
   case LossRegime::GaussUnbounded: return "GaussUnbounded";
   case LossRegime::NoDraw: return "NoDraw";
   }
   return "?";
}

enum class Outcome { Finite, Zero, NaN };

struct RegimeCase {
   int species;
   double T, dx;
   LossRegime conserving, original; // mean-conserving and original draws
   Outcome outcome;
   const char* why;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// kappa = 0.01 and kappa = 10 exactly: a 100 MeV proton and a 1 MeV pion.
constexpr double kProtonKappa001 = 0.04375917165298797, kProtonKappa10 = 43.759171652987966;
constexpr double kPionKappa001 = 0.0002153986985881207, kPionKappa10 = 0.21539869858812075;

// Steps of every regime. The Gauss regime's Gamma (2 sigma > mean) takes no
// step of the five species (mean / sigma >= 6.3 at kappa >= 10): no case.
const RegimeCase kCases[] = {
   {3, 300, 1, LossRegime::TruncatedLandau, LossRegime::LandauUnbounded, Outcome::Finite, "kappa 7.6e-4"},
   {3, 1000, 0.05, LossRegime::TruncatedLandau, LossRegime::LandauUnbounded, Outcome::Finite, "kappa 4.8e-6"},
   {4, 100, std::nextafter(kProtonKappa001, 0.0), LossRegime::TruncatedLandau, LossRegime::LandauUnbounded,
    Outcome::Finite, "kappa just below 0.01"},
   {4, 100, kProtonKappa001, LossRegime::VavilovFull, LossRegime::VavilovRestricted, Outcome::Finite,
    "kappa 0.01 exactly"},
   {1, 1, kPionKappa001, LossRegime::VavilovFull, LossRegime::VavilovRestricted, Outcome::Finite,
    "pion, kappa 0.01 exactly"},
   {4, 500, 1, LossRegime::VavilovFull, LossRegime::VavilovRestricted, Outcome::Finite,
    "kappa 0.012, the upper tail drawn"},
   {4, 200, 1, LossRegime::VavilovFull, LossRegime::VavilovRestricted, Outcome::Finite, "kappa 0.062"},
   {4, 100, std::nextafter(kProtonKappa10, 0.0), LossRegime::VavilovFull, LossRegime::VavilovRestricted,
    Outcome::Finite, "kappa just below 10"},
   {4, 100, kProtonKappa10, LossRegime::Gauss, LossRegime::GaussUnbounded, Outcome::Finite, "kappa 10 exactly"},
   {1, 1, kPionKappa10, LossRegime::Gauss, LossRegime::GaussUnbounded, Outcome::Finite, "pion, kappa 10 exactly"},
   {4, 10, 1, LossRegime::Gauss, LossRegime::GaussUnbounded, Outcome::Finite, "kappa 21"},
   // Thin steps: the Landau or Vavilov draw would be negative with a
   // probability F(lambda0) above 1e-9 (Gamma), or below it (kept).
   {4, 1, 1e-9, LossRegime::Gamma, LossRegime::LandauUnbounded, Outcome::Finite, "Landau, lambda0 7.8"},
   {4, 10, 1e-4, LossRegime::Gamma, LossRegime::LandauUnbounded, Outcome::Finite,
    "Landau, lambda0 -3.75: F 1e-8"},
   {4, 10, 1.2e-4, LossRegime::TruncatedLandau, LossRegime::LandauUnbounded, Outcome::Finite,
    "Landau, lambda0 -3.93: F 7e-10"},
   {5, 0.01, 1e-4, LossRegime::Gamma, LossRegime::LandauUnbounded, Outcome::Finite, "electron, lambda0 -3.75"},
   {4, 1, 1e-5, LossRegime::Gamma, LossRegime::VavilovRestricted, Outcome::Finite, "Vavilov, lambda0 -1.4"},
   {4, 0.001, 1e-9, LossRegime::Gamma, LossRegime::VavilovRestricted, Outcome::Finite,
    "Vavilov kappa 2.1, lambda0 -3.2"},
   {4, 1, 2e-4, LossRegime::VavilovFull, LossRegime::VavilovRestricted, Outcome::Finite,
    "Vavilov kappa 0.41, lambda0 -4.4: below the sampler's lowest lambda"},
   // Degenerate arguments.
   {4, kNaN, 1, LossRegime::NoDraw, LossRegime::NoDraw, Outcome::Zero, "NaN energy: no kappa"},
   {4, -0.5 * 938.272, 1, LossRegime::NoDraw, LossRegime::NoDraw, Outcome::Zero, "-2M < T < 0: no kappa"},
   {4, 100, kNaN, LossRegime::NoDraw, LossRegime::NoDraw, Outcome::Zero, "NaN step: no kappa"},
   {4, 100, 0, LossRegime::TruncatedLandau, LossRegime::LandauUnbounded, Outcome::NaN, "dx = 0: kappa 0"},
   {4, 100, -1, LossRegime::TruncatedLandau, LossRegime::LandauUnbounded, Outcome::NaN, "dx < 0: kappa < 0"},
   {4, 0, 1, LossRegime::Gauss, LossRegime::GaussUnbounded, Outcome::NaN, "T = 0: kappa +inf"},
};

testing::Message Describe(const RegimeCase& c, bool conserving)
{
   const Eloss e(c.species, Eloss::NoReseed{});
   return testing::Message() << "species " << c.species << " T " << c.T << " dx " << c.dx << " kappa "
                             << e.get_kepa(c.T, c.dx) << " (" << c.why << "), "
                             << (conserving ? "mean-conserving" : "original") << " draws";
}

bool SameBits(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

TEST(LossRegimes, EachStepIsDrawnByTheRegimeOfItsKappaAndChoice)
{
   // Every draw of a case reports the same regime, and is get_dEdx's draw
   // bit for bit, leaving the generator where get_dEdx leaves it.
   for (const RegimeCase& c : kCases) {
      for (bool conserving : {true, false}) {
         SCOPED_TRACE(Describe(c, conserving));
         Eloss e(c.species, Eloss::NoReseed{});
         e.set_mean_conserving(conserving);
         const LossRegime expected = conserving ? c.conserving : c.original;
         TRandom3 a(21), b(21);
         for (int i = 0; i < 2000; ++i) {
            const auto draw = draw_loss_at(e, c.T, c.dx, a);
            ASSERT_STREQ(Name(draw.regime), Name(expected)) << "draw " << i;
            ASSERT_TRUE(SameBits(draw.dEdx, e.get_dEdx(c.T, c.dx, b))) << "draw " << i;
            switch (c.outcome) {
            case Outcome::Finite: ASSERT_TRUE(std::isfinite(draw.dEdx)) << draw.dEdx; break;
            case Outcome::Zero: ASSERT_EQ(draw.dEdx, 0.0); break;
            case Outcome::NaN: ASSERT_TRUE(std::isnan(draw.dEdx)) << draw.dEdx; break;
            }
         }
         EXPECT_EQ(a.Rndm(), b.Rndm());
      }
   }
}

// The calls a regime's sampler makes on the generator in one draw.
struct Draws {
   int uniforms, gaus, landau;
};

Draws DrawsOf(LossRegime r)
{
   switch (r) {
   case LossRegime::LandauUnbounded: return {0, 0, 1};
   case LossRegime::TruncatedLandau:
   case LossRegime::VavilovFull:
   case LossRegime::VavilovRestricted: return {1, 0, 0};
   case LossRegime::Gauss:
   case LossRegime::GaussUnbounded: return {0, 1, 0};
   default: return {0, 0, 0};
   }
}

TEST(LossRegimes, EachSamplerTakesItsOwnDraws)
{
   // One uniform for the truncated Landau and either Vavilov, one Landau or
   // one normal for the original Landau and the Gaussians, none without a
   // kappa. A thin step's Gamma draw leaves the Landau or Vavilov uniform
   // drawn before it unused and then draws Gamma(mean^2 / sigma^2, sigma^2 /
   // mean) of the Bethe mean and Bohr's variance: what a twin generator
   // takes and gives for one uniform and gamma_draw of those moments.
   for (const RegimeCase& c : kCases) {
      for (bool conserving : {true, false}) {
         SCOPED_TRACE(Describe(c, conserving));
         Eloss e(c.species, Eloss::NoReseed{});
         e.set_mean_conserving(conserving);
         const LossRegime regime = conserving ? c.conserving : c.original;
         CountingRandom rng(5), twin(5);
         for (int i = 0; i < 500; ++i) {
            rng.Reset();
            twin.Reset();
            const double v = e.get_dEdx(c.T, c.dx, rng);
            if (regime == LossRegime::Gamma) {
               const Step s = Parameters(e, c.T, c.dx);
               twin.Rndm();
               const double g = Tesrak::gamma_draw(s.mean * s.mean / s.sigma2, s.sigma2 / s.mean, twin);
               ASSERT_NEAR(v, g, 1e-8 * g) << "draw " << i;
               ASSERT_EQ(rng.uniforms, twin.uniforms) << "draw " << i;
               ASSERT_EQ(rng.gaus, twin.gaus) << "draw " << i;
               ASSERT_EQ(rng.landau, 0);
               ASSERT_EQ(rng.Rndm(), twin.Rndm());
            } else {
               const Draws d = DrawsOf(regime);
               ASSERT_EQ(rng.uniforms, d.uniforms) << "draw " << i;
               ASSERT_EQ(rng.gaus, d.gaus) << "draw " << i;
               ASSERT_EQ(rng.landau, d.landau) << "draw " << i;
            }
         }
      }
   }
}

TEST(MeanConservingChoice, AnObjectsOwnChoiceOverridesTheProcessWideSetting)
{
   // A 300 MeV muon in 1 mm steps (Landau). Objects given a choice keep it
   // whatever the process-wide setting; one without follows that setting at
   // each call, also when it changes after the construction. An object's
   // own choice draws what the process-wide setting draws, bit for bit.
   for (bool own : {true, false}) {
      Eloss chosen(3, Eloss::NoReseed{});
      chosen.set_mean_conserving(own);
      const Eloss follower(3, Eloss::NoReseed{});
      const LossRegime ownRegime = own ? LossRegime::TruncatedLandau : LossRegime::LandauUnbounded;
      for (bool processWide : {true, false}) {
         const ProcessWideDraws setting(processWide);
         SCOPED_TRACE(testing::Message() << "own " << own << ", process-wide " << processWide);
         EXPECT_EQ(chosen.get_mean_conserving(), own);
         EXPECT_EQ(follower.get_mean_conserving(), processWide);
         TRandom3 a(3), b(3);
         for (int i = 0; i < 1000; ++i) {
            const auto byChoice = draw_loss_at(chosen, 300, 1, a);
            ASSERT_STREQ(Name(byChoice.regime), Name(ownRegime));
            const auto byDefault = draw_loss_at(follower, 300, 1, b);
            ASSERT_STREQ(Name(byDefault.regime),
                         Name(processWide ? LossRegime::TruncatedLandau : LossRegime::LandauUnbounded));
            if (processWide == own) {
               ASSERT_EQ(byChoice.dEdx, byDefault.dEdx) << "draw " << i;
            }
         }
      }
   }
}

TEST(MeanConservingChoice, TheProcessWideSettingDrivesTheOriginalSimulators)
{
   // LineTrackSim and MCSTrackSim build an Eloss of their own, without a
   // choice: the process-wide setting decides, and the original Landau draws
   // are TRandom::Landau calls, which the mean-conserving ones never make.
   // 1 GeV muons in 1 mm steps, Landau steps nearly all the way.
   for (bool processWide : {true, false}) {
      const ProcessWideDraws setting(processWide);
      for (bool scattered : {false, true}) {
         SCOPED_TRACE(testing::Message() << "process-wide " << processWide << (scattered ? ", MCSTrackSim" : ", LineTrackSim"));
         CountingRandom rng(8);
         Tesrak::MCS::MCStrack t;
         if (scattered)
            Tesrak::MCS::MCSTrackSim(t, 3, 1000, TVector3(0, 0, 0), TVector3(0, 0, 1), 1.0, rng);
         else
            Tesrak::MCS::LineTrackSim(t, 3, 1000, TVector3(0, 0, 0), TVector3(0, 0, 1), 1.0, rng);
         ASSERT_GT(t.N, 3000);
         if (processWide)
            EXPECT_EQ(rng.landau, 0);
         else
            EXPECT_GT(rng.landau, 3000);
      }
   }
}

TEST(MeanConservingChoice, TheTrackOptionDecidesTheSimulatorsDraws)
{
   // Straight tracks with the loss drawn at each step's start energy: the
   // first steps' losses are those of an Eloss given the same choice, drawn
   // from a generator of the same seed, bit for bit, whatever the
   // process-wide setting.
   struct Case {
      int species;
      double T, step;
      bool differs; // whether the two choices draw different first losses
   };
   const Case cases[] = {
      {4, 500, 1, true},    // Vavilov, kappa 0.012: the whole distribution or the restricted one
      {3, 1000, 1, false},  // Landau, kappa 9.6e-5: the same below the cut
      {4, 1, 1e-9, true},   // Gamma or Landau, negative losses recorded as none
   };
   const int steps = 6;
   for (const Case& c : cases) {
      double first[2] = {0, 0};
      for (bool option : {true, false}) {
         for (bool processWide : {true, false}) {
            const ProcessWideDraws setting(processWide);
            SCOPED_TRACE(testing::Message() << "species " << c.species << " T " << c.T << " step " << c.step
                                            << ": option " << option << ", process-wide " << processWide);
            Tesrak::TrackOptions o;
            o.delta_rays = false; // one track per start: the stepping core without delta rays
            o.species = c.species;
            o.step = c.step;
            o.scattering = false;
            o.midpoint_energy = false;
            o.mean_conserving_fluctuations = option;
            o.max_length = (steps + 0.5) * c.step;
            const Tesrak::TrackSimulator sim(o);
            TRandom3 rng(77), twin(77);
            Tesrak::TrackBatch b;
            sim.simulate(c.T, TVector3(0, 0, 0), TVector3(0, 0, 1), rng, b, 0);
            ASSERT_EQ(b.dE.size(), steps + 1u);
            Eloss e(c.species, Eloss::NoReseed{});
            e.set_mean_conserving(option);
            double T = c.T;
            for (int i = 0; i < steps; ++i) {
               const double dE = c.step * e.get_dEdx(T, c.step, twin);
               ASSERT_EQ(b.dE[i], dE >= 0 ? dE : 0.0) << "step " << i;  // the simulator records no negative loss
               T = T - b.dE[i];
            }
            first[option] = b.dE[0];
         }
      }
      if (c.differs) {
         EXPECT_NE(first[0], first[1]);
      }
   }
}

} // namespace
