// One track at a time: what every track must satisfy, the record's layout,
// bad input, and the design's stepping reproduced by its options.
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SimTestSupport.h"
#include "TRandom3.h"
#include "tesrak/Eloss.h"
#include "tesrak/MCSSim.h"
#include "tesrak/random/PhiloxRandom.h"
#include "tesrak/sim/TrackSimulator.h"

namespace {

using Tesrak::TrackBatch;
using Tesrak::TrackOptions;
using Tesrak::TrackSimulator;

TrackOptions options(int species, double step, bool scattering = true)
{
   TrackOptions o;
   o.delta_rays = false; // one track per start: the stepping core without delta rays
   o.species = species;
   o.step = step;
   o.scattering = scattering;
   return o;
}

struct Case {
   int species;
   double T, step;
};
// Each fluctuation regime of the first step, and last steps of every kind.
const Case kCases[] = {{4, 300, 1.0}, {4, 50, 3.0}, {4, 2, 0.1}, {3, 1000, 1.0}, {1, 30, 0.3}, {2, 500, 2.0},
                       {5, 50, 1.0}, {5, 0.5, 0.1}, {4, 1e-3, 1.0}};

TEST(TrackSimulator, EveryTrackSpendsItsEnergyAndEndsWithinAStep)
{
   for (const Case& c : kCases) {
      SCOPED_TRACE(testing::Message() << "species " << c.species << ", " << c.T << " MeV, " << c.step << " mm");
      const TrackSimulator sim(options(c.species, c.step));
      TRandom3 rng(11);
      TrackBatch b;
      for (int i = 0; i < 20; ++i) sim.simulate(c.T, TVector3(1, 2, 3), TVector3(0, 3, 4), rng, b, 100 + i);
      ASSERT_EQ(b.tracks(), 20u);
      for (std::size_t j = 0; j < b.tracks(); ++j) {
         const std::size_t first = b.offsets[j], n = b.offsets[j + 1] - first;
         ASSERT_GT(n, 0u);
         EXPECT_EQ(b.index[j], 100 + j);
         EXPECT_EQ(b.T0[j], c.T);
         EXPECT_DOUBLE_EQ(b.dir_y[j], 0.6);
         EXPECT_EQ(b.x[first], 1.0);
         EXPECT_EQ(b.z[first], 3.0);
         // Every step but the last is a full step; the last is within one.
         const double last = b.length[j] - static_cast<double>(n - 1) * c.step;
         EXPECT_GT(last, 0);
         EXPECT_LE(last, c.step * (1 + 1e-12));
         double deposited = 0;
         for (std::size_t k = first; k < first + n; ++k) {
            EXPECT_GE(b.dE[k], 0);
            EXPECT_GE(b.dQ[k], 0);
            EXPECT_GE(b.photons[k], 0);
            EXPECT_LE(b.dQ[k], b.dE[k] / 2.36e-5 * (1 + 1e-12)); // no more electrons than ionisations
            deposited += b.dE[k];
         }
         if (c.species == 5) {
            // Electrons radiate part of their energy away.
            EXPECT_LE(deposited, c.T * (1 + 1e-12));
         } else {
            // Heavy particles deposit all of it: the last step takes what is left.
            EXPECT_NEAR(deposited, c.T, 1e-9 * c.T);
         }
      }
   }
}

constexpr double kSpeedOfLight = 299.792458; // mm/ns: 299 792 458 m/s, exact by the SI (CODATA 2018)

// Velocity of a particle of mass M and momentum p, in units of c.
double beta_of(double p, double M) { return p / std::sqrt(p * p + M * M); }

// The steps: each as long as the options say but the last, which is within
// one and ends the path. The times: from 0, each step taking its length at a
// velocity between those at its start and at half its start's kinetic energy
// (the step's velocity is that of an energy in between).
TEST(TrackSimulator, StepLengthsAddUpToThePathAndTimesToItsDuration)
{
   for (const Case& c : kCases) {
      SCOPED_TRACE(testing::Message() << "species " << c.species << ", " << c.T << " MeV, " << c.step << " mm");
      const TrackSimulator sim(options(c.species, c.step));
      const double M = Tesrak::Eloss(c.species).get_mass();
      TRandom3 rng(17);
      TrackBatch b;
      for (int i = 0; i < 10; ++i) sim.simulate(c.T, TVector3(), TVector3(1, 1, 0), rng, b);
      ASSERT_EQ(b.dx.size(), b.points());
      ASSERT_EQ(b.t.size(), b.points());
      for (std::size_t j = 0; j < b.tracks(); ++j) {
         const std::size_t first = b.offsets[j], end = b.offsets[j + 1];
         double path = 0;
         for (std::size_t k = first; k < end; ++k) {
            if (k + 1 < end) {
               EXPECT_EQ(b.dx[k], c.step) << k - first;
            }
            path += b.dx[k];
         }
         EXPECT_GT(b.dx[end - 1], 0);
         EXPECT_LE(b.dx[end - 1], c.step);
         EXPECT_DOUBLE_EQ(path, b.length[j]);

         EXPECT_EQ(b.t[first], 0);
         for (std::size_t k = first; k + 1 < end; ++k) {
            const double p = b.mom[k], T = std::sqrt(p * p + M * M) - M;
            const double p_half = std::sqrt((0.5 * T + M) * (0.5 * T + M) - M * M);
            const double dt = b.t[k + 1] - b.t[k];
            EXPECT_GE(dt, b.dx[k] / (beta_of(p, M) * kSpeedOfLight) * (1 - 1e-12)) << k - first;
            EXPECT_LE(dt, b.dx[k] / (beta_of(p_half, M) * kSpeedOfLight)) << k - first;
         }
      }
   }
}

// A 1 GeV muon loses about a fifth of its energy over a metre: its time there
// lies between the path over its first and over its last velocity, each
// within 1.3e-3 of the path over the velocity in the middle.
TEST(TrackSimulator, TimeOfAMuonOverAMetreIsThePathOverItsVelocity)
{
   TrackOptions o = options(3, 1.0);
   o.max_length = 1000;
   const TrackSimulator sim(o);
   const double M = Tesrak::Eloss(3).get_mass();
   TRandom3 rng(23);
   TrackBatch b;
   sim.simulate(1000, TVector3(), TVector3(0, 0, 1), rng, b);
   const std::size_t last = b.points() - 1;
   const double L = b.length[0] - b.dx[last]; // path to the last point, mm
   const double t = b.t[last];
   const double T1 = std::sqrt(b.mom[last] * b.mom[last] + M * M) - M, Tmid = 0.5 * (1000 + T1);
   const double beta0 = beta_of(b.mom[0], M), beta1 = beta_of(b.mom[last], M);
   const double beta_mid = beta_of(std::sqrt((Tmid + M) * (Tmid + M) - M * M), M);
   EXPECT_NEAR(L, 999, 1e-9);
   EXPECT_GT(1000 - T1, 150);
   EXPECT_LT(1000 - T1, 300);
   EXPECT_GT(t, L / (beta0 * kSpeedOfLight));
   EXPECT_LT(t, L / (beta1 * kSpeedOfLight));
   EXPECT_NEAR(t / (L / (beta_mid * kSpeedOfLight)), 1, 1e-3);
}

TEST(TrackSimulator, StraightTracksStepAlongTheDirection)
{
   const TrackSimulator sim(options(4, 2.0, false));
   TRandom3 rng(3);
   TrackBatch b;
   sim.simulate(200, TVector3(0, 0, 0), TVector3(1, 0, 0), rng, b);
   for (std::size_t k = 0; k < b.points(); ++k) {
      EXPECT_DOUBLE_EQ(b.x[k], 2.0 * static_cast<double>(k));
      EXPECT_EQ(b.y[k], 0);
      EXPECT_EQ(b.dirx[k], 1);
   }
   // Momentum falls along the track and starts at the start's.
   const double M = 938.272;
   EXPECT_DOUBLE_EQ(b.mom[0], std::sqrt(200 * 200 + 2 * 200 * M));
   for (std::size_t k = 1; k < b.points(); ++k) EXPECT_LT(b.mom[k], b.mom[k - 1]);
}

TEST(TrackSimulator, LargestLengthEndsTheTrackThere)
{
   TrackOptions o = options(3, 1.0);
   o.max_length = 10.5;
   const TrackSimulator sim(o);
   TRandom3 rng(5);
   TrackBatch b;
   sim.simulate(1000, TVector3(), TVector3(0, 0, 1), rng, b);
   EXPECT_EQ(b.points(), 11u);
   EXPECT_DOUBLE_EQ(b.length[0], 10.5);
   EXPECT_DOUBLE_EQ(b.dx.back(), 0.5);
}

TEST(TrackSimulator, ZeroEnergyMakesATrackWithoutPoints)
{
   const TrackSimulator sim(options(3, 1.0));
   TRandom3 rng(5);
   TrackBatch b;
   sim.simulate(0, TVector3(), TVector3(0, 0, 1), rng, b, 4);
   EXPECT_EQ(b.tracks(), 1u);
   EXPECT_EQ(b.points(), 0u);
   EXPECT_EQ(b.length[0], 0);
}

TEST(TrackSimulator, RejectsBadOptions)
{
   const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
   std::vector<TrackOptions> bad(15, TrackOptions{});
   bad[0].species = 0;
   bad[1].species = Tesrak::particle_table().back().species + 1; // the first code after the table's
   bad[2].step = 0;
   bad[3].step = nan;
   bad[4].step = inf;
   bad[5].field = 0;
   bad[6].field = nan;
   bad[7].temperature = 70;
   bad[8].max_length = 0;
   bad[9].max_length = nan;
   bad[10].max_points = 0;
   bad[11].recombination = static_cast<Tesrak::RecombinationModel>(9);
   bad[12].delta_ray_cut = 0;
   bad[13].delta_ray_cut = nan;
   bad[14].delta_ray_cut = 1e-4; // 100 eV: below argon's mean excitation energy
   for (std::size_t i = 0; i < bad.size(); ++i)
      EXPECT_THROW(TrackSimulator{bad[i]}, std::invalid_argument) << "case " << i;
}

// The drift direction may have any length, but not none.
TEST(TrackSimulator, RejectsADriftDirectionThatIsNoDirection)
{
   const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
   for (const TVector3& d : {TVector3(0, 0, 0), TVector3(nan, 0, 1), TVector3(0, inf, 0), TVector3(-0.0, 0, 0)}) {
      TrackOptions o;
      o.drift_direction = d;
      try {
         const TrackSimulator sim(o);
         ADD_FAILURE() << "accepted drift_direction " << d.X() << " " << d.Y() << " " << d.Z();
      } catch (const std::invalid_argument& e) {
         EXPECT_NE(std::string(e.what()).find("drift_direction ("), std::string::npos) << e.what();
         EXPECT_NE(std::string(e.what()).find("is zero or not finite"), std::string::npos) << e.what();
      }
   }
   // Any length: the same tracks from a very short and a very long vector
   // along the same line (the unit vector is worked out without overflow).
   const auto charge = [](const TVector3& d) {
      TrackOptions o;
      o.recombination = Tesrak::RecombinationModel::EllipsoidModifiedBox;
      o.drift_direction = d;
      Tesrak::PhiloxRandom rng(4, 0);
      TrackBatch b;
      TrackSimulator(o).simulate(500, TVector3(0, 0, 0), TVector3(0, 0.6, 0.8), rng, b);
      return b.dQ;
   };
   const std::vector<double> reference = charge(TVector3(0, 3, 4));
   EXPECT_EQ(charge(TVector3(0, std::ldexp(3, -1060), std::ldexp(4, -1060))), reference); // |v|^2 underflows
   EXPECT_EQ(charge(TVector3(0, std::ldexp(3, 1000), std::ldexp(4, 1000))), reference);   // |v|^2 overflows
   EXPECT_NE(charge(TVector3(1, 0, 0)), reference);
}

TEST(TrackSimulator, RejectedStartsLeaveTheBatchAsItWas)
{
   const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
   TrackOptions o = options(3, 1.0);
   o.max_points = 1000;
   const TrackSimulator sim(o);
   TRandom3 rng(1);
   TrackBatch b;
   sim.simulate(100, TVector3(), TVector3(0, 0, 1), rng, b);
   const TrackBatch before = b;
   struct Start {
      double T;
      TVector3 x, d;
   };
   const Start starts[] = {
      {nan, TVector3(), TVector3(0, 0, 1)},  {-1, TVector3(), TVector3(0, 0, 1)},
      {inf, TVector3(), TVector3(0, 0, 1)},  {100, TVector3(nan, 0, 0), TVector3(0, 0, 1)},
      {100, TVector3(), TVector3(0, 0, 0)},  {100, TVector3(), TVector3(inf, 0, 1)},
      {1e300, TVector3(), TVector3(0, 0, 1)}, // overflows the kinematics
      {1e18, TVector3(), TVector3(0, 0, 1)},  // a step's loss does not change T
      {5000, TVector3(), TVector3(0, 0, 1)},  // about 20000 points, over max_points
   };
   for (const Start& s : starts) {
      EXPECT_THROW(sim.simulate(s.T, s.x, s.d, rng, b), std::invalid_argument) << s.T;
      EXPECT_EQ(b.x, before.x);
      EXPECT_EQ(b.offsets, before.offsets);
      EXPECT_EQ(b.T0, before.T0);
   }
}

// With the design's options (loss at the start of the step, Highland's width
// per step, the design's recombination) the simulator makes the design's
// scattered tracks: the same points, bit for bit, up to the last steps,
// where it cuts the loss to what is left.
TEST(TrackSimulator, DesignOptionsMakeTheDesignsScatteredTracks)
{
   for (const Case& c : {Case{4, 300, 1.0}, Case{3, 1000, 1.0}, Case{1, 100, 5.0}, Case{4, 200, 0.3}}) {
      SCOPED_TRACE(testing::Message() << "species " << c.species << ", " << c.T << " MeV, " << c.step << " mm");
      TrackOptions o = options(c.species, c.step);
      o.midpoint_energy = false;
      o.cumulative_highland = false;
      o.recombination = Tesrak::RecombinationModel::Design;
      const TrackSimulator sim(o);
      TRandom3 r1(77), r2(77);
      TrackBatch b;
      sim.simulate(c.T, TVector3(1, 2, 3), TVector3(1, 1, 0), r1, b);
      Tesrak::MCS::MCStrack t;
      Tesrak::MCS::MCSTrackSim(t, c.species, c.T, TVector3(1, 2, 3), TVector3(1, 1, 0), c.step, r2);
      const std::size_t n = std::min<std::size_t>(b.points(), static_cast<std::size_t>(t.N));
      ASSERT_GT(n, 10u);
      for (std::size_t k = 0; k + 2 < n; ++k) {
         ASSERT_EQ(b.x[k], t.x[k]) << k;
         ASSERT_EQ(b.y[k], t.y[k]) << k;
         ASSERT_EQ(b.z[k], t.z[k]) << k;
         ASSERT_EQ(b.dirx[k], t.dirx[k]) << k;
         ASSERT_EQ(b.mom[k], t.mom[k]) << k;
         ASSERT_EQ(b.dQ[k], t.dQ[k]) << k;
      }
   }
}

// The scattering tails replace cumulative Highland's Gaussian only: straight
// tracks and per-step Highland are the same, bit for bit, with them on.
TEST(TrackSimulator, ScatteringTailsChangeOnlyCumulativeHighland)
{
   for (int variant = 0; variant < 3; ++variant) {
      SCOPED_TRACE(variant);
      TrackBatch b[2];
      for (bool tails : {false, true}) {
         TrackOptions o = options(3, 1.0, variant != 0);
         o.cumulative_highland = variant == 2;
         o.scattering_tails = tails;
         TRandom3 rng(5);
         TrackSimulator(o).simulate(1000, TVector3(0, 0, 0), TVector3(0, 0, 1), rng, b[tails]);
      }
      const bool same = b[0].x == b[1].x && b[0].y == b[1].y && b[0].dirx == b[1].dirx && b[0].diry == b[1].diry &&
                        b[0].dQ == b[1].dQ;
      EXPECT_EQ(same, variant != 2); // cumulative Highland: the tails are drawn
   }
}

TEST(TrackSimulator, OptionsAndRangeAreTheOnesGiven)
{
   TrackOptions o = options(4, 0.7);
   o.field = 0.3e-4;
   const TrackSimulator sim(o);
   EXPECT_EQ(sim.options().step, 0.7);
   EXPECT_EQ(sim.options().field, 0.3e-4);
   const TrackSimulator copy = sim; // shares the immutable model
   EXPECT_EQ(copy.options().species, 4);
   // The range table against an independent integral of the Bethe mean
   // and NIST PSTAR's CSDA range of 300 MeV protons in argon, 71.44 g/cm^2,
   // which the Bethe mean without shell corrections meets within 1 %.
   const Tesrak::Eloss proton(4, Tesrak::Eloss::NoReseed{});
   for (const double T : {1.0, 50.0, 300.0, 2000.0, 1e6}) {
      const double R = SimTest::range_integral([&](double t) { return proton.get_mean_dEdx(t, 0); }, T);
      EXPECT_NEAR(sim.csda_range(T), R, 1e-4 * R) << T;
   }
   EXPECT_NEAR(sim.csda_range(300) * 1.38803 / 10, 71.44, 0.7144);
}

} // namespace
