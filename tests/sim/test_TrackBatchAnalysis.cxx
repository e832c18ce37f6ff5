// What a batch works out for an analysis: residual ranges, the steps'
// midpoints, per-track sums, one track alone and the options of its tracks.
#include <cmath>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "tesrak/Recombination.h"
#include "tesrak/random/PhiloxRandom.h"
#include "tesrak/sim/TrackSimulator.h"

namespace {

using Tesrak::BatchRun;
using Tesrak::TrackBatch;
using Tesrak::TrackOptions;
using Tesrak::TrackSimulator;
using Tesrak::TrackSource;

TrackOptions protons(bool scattering)
{
   TrackOptions o;
   o.delta_rays = false; // one track per start: the stepping core without delta rays
   o.species = Tesrak::species_from_name("proton");
   o.step = 1.0;
   o.scattering = scattering;
   return o;
}

// Protons of 100 MeV from the origin along an oblique axis.
TrackSource beam()
{
   TrackSource s;
   s.T_min = 100;
   s.axis = TVector3(1, 2, 2);
   return s;
}

TrackBatch stopping_protons(bool scattering, std::uint64_t tracks)
{
   const TrackSimulator sim(protons(scattering));
   return sim.simulate_batch(beam(), BatchRun().set_tracks(tracks).set_seed(5).set_threads(2));
}

double distance(double ax, double ay, double az, double bx, double by, double bz)
{
   return std::sqrt((ax - bx) * (ax - bx) + (ay - by) * (ay - by) + (az - bz) * (az - bz));
}

// On a straight track the residual range of a point is its distance to the
// track's end, and the middle of a step lies half its length along it.
TEST(TrackBatchAnalysis, ResidualRangeAndMidpointsAreTheGeometryOfStraightTracks)
{
   const TrackBatch b = stopping_protons(false, 20);
   const std::vector<double> R = b.residual_range();
   const TrackBatch::Positions mid = b.midpoints();
   ASSERT_EQ(R.size(), b.points());
   ASSERT_EQ(mid.x.size(), b.points());
   for (std::size_t j = 0; j < b.tracks(); ++j) {
      const std::size_t last = b.offsets[j + 1] - 1;
      const double ex = b.x[last] + b.dx[last] * b.dirx[last], ey = b.y[last] + b.dx[last] * b.diry[last],
                   ez = b.z[last] + b.dx[last] * b.dirz[last];
      EXPECT_EQ(R[b.offsets[j]], b.length[j]);
      for (std::size_t k = b.offsets[j]; k <= last; ++k) {
         EXPECT_NEAR(R[k], distance(b.x[k], b.y[k], b.z[k], ex, ey, ez), 1e-9 * b.length[j]) << j << " " << k;
         EXPECT_NEAR(distance(mid.x[k], mid.y[k], mid.z[k], b.x[k], b.y[k], b.z[k]), 0.5 * b.dx[k], 1e-9);
         EXPECT_NEAR(distance(mid.x[k], mid.y[k], mid.z[k], ex, ey, ez), R[k] - 0.5 * b.dx[k], 1e-9 * b.length[j]);
      }
   }
}

// Scattered steps: the midpoint is still about half a step from its point
// (the chord of a 1 mm step of a proton bends by well under a percent).
// Where the step turns by little: the steps' geometry is that of small
// angles, in which the chord is the path to second order in the angle (a
// step that turns by a large single scatter, near the end of a track, has a
// longer chord than path).
TEST(TrackBatchAnalysis, MidpointsOfScatteredStepsLieHalfAStepOn)
{
   const TrackBatch b = stopping_protons(true, 10);
   const TrackBatch::Positions mid = b.midpoints();
   std::size_t checked = 0;
   for (std::size_t k = 0; k + 1 < b.points(); ++k) {
      const double turn = b.dirx[k] * b.dirx[k + 1] + b.diry[k] * b.diry[k + 1] + b.dirz[k] * b.dirz[k + 1];
      if (turn < std::cos(0.1)) continue;
      ++checked;
      EXPECT_NEAR(distance(mid.x[k], mid.y[k], mid.z[k], b.x[k], b.y[k], b.z[k]), 0.5 * b.dx[k], 0.01 * b.dx[k]);
   }
   EXPECT_GT(checked, b.points() / 2);
}

// A stopping proton deposits all its energy (every step's loss is
// deposited), and every quantum is an electron or a photon: sum dQ + sum
// photons = sum dE / W_ph (Doke et al., Jpn. J. Appl. Phys. 41 (2002) 1538).
TEST(TrackBatchAnalysis, TrackSumsConserveTheEnergyAndTheQuanta)
{
   const TrackBatch b = stopping_protons(true, 20);
   const TrackBatch::Sums s = b.track_sums();
   ASSERT_EQ(s.dE.size(), b.tracks());
   for (std::size_t j = 0; j < b.tracks(); ++j) {
      EXPECT_NEAR(s.dE[j], b.T0[j], 1e-9 * b.T0[j]) << j;
      EXPECT_NEAR(s.dQ[j] + s.photons[j], s.dE[j] / Tesrak::kArgonWph, 1e-9 * s.dE[j] / Tesrak::kArgonWph) << j;
      EXPECT_GT(s.dQ[j], 0);
   }
}

// The mean dE/dx of a step is the mean loss at the step's middle: at a
// residual range of 5 to 15 mm it meets expected_dEdx(R - dx / 2) within
// the sample's statistical error, while taken at the point's residual range
// it comes out high by the rise of the loss over half a step (2 to 5 % here).
TEST(TrackBatchAnalysis, StepDepositsBelongToTheMidpoints)
{
   const TrackSimulator sim(protons(false));
   const TrackBatch b = sim.simulate_batch(beam(), BatchRun().set_tracks(400).set_seed(11).set_threads(2));
   const std::vector<double> R = b.residual_range();
   double at_mid = 0, at_point = 0, sq = 0;
   int n = 0;
   for (std::size_t k = 0; k < b.points(); ++k) {
      if (R[k] < 5 || R[k] > 15) continue;
      const double dEdx = b.dE[k] / b.dx[k];
      const double r = dEdx / sim.expected_dEdx(R[k] - 0.5 * b.dx[k]);
      at_mid += r;
      sq += r * r;
      at_point += dEdx / sim.expected_dEdx(R[k]);
      ++n;
   }
   at_mid /= n;
   at_point /= n;
   const double se = std::sqrt((sq / n - at_mid * at_mid) / n);
   EXPECT_LT(se, 0.003);
   EXPECT_NEAR(at_mid, 1, 4 * se + 0.003); // 0.3 %: the step's second-order term and range straggling
   EXPECT_GT(at_point - at_mid, 0.015);
}

TEST(TrackBatchAnalysis, TrackIsABatchOfThatTrackAlone)
{
   const TrackBatch b = stopping_protons(true, 5);
   const TrackBatch::Sums s = b.track_sums();
   for (std::size_t j = 0; j < b.tracks(); ++j) {
      const TrackBatch one = b.track(j);
      ASSERT_EQ(one.tracks(), 1u);
      EXPECT_EQ(one.points(), b.offsets[j + 1] - b.offsets[j]);
      EXPECT_EQ(one.offsets, (std::vector<std::uint64_t>{0, one.points()}));
      EXPECT_EQ(one.index[0], b.index[j]);
      EXPECT_EQ(one.x.front(), b.x[b.offsets[j]]);
      EXPECT_EQ(one.t.back(), b.t[b.offsets[j + 1] - 1]);
      EXPECT_EQ(one.track_sums().dE[0], s.dE[j]);
      EXPECT_TRUE(one.options.has_value());
   }
   EXPECT_THROW(b.track(b.tracks()), std::out_of_range);
}

// The options hold for every track or are unknown.
TEST(TrackBatchAnalysis, OptionsAreKeptOnlyWhileEveryTrackSharesThem)
{
   const TrackSimulator sim(protons(true));
   TrackOptions other_options = protons(true);
   other_options.step = 0.5;
   const TrackSimulator other(other_options);
   const TrackBatch a = sim.simulate_batch(beam(), BatchRun().set_tracks(2).set_seed(1));
   ASSERT_TRUE(a.options.has_value());
   EXPECT_EQ(a.options->step, 1.0);

   TrackBatch all;
   EXPECT_FALSE(all.options.has_value());
   all.append(a); // an empty batch takes the other's
   ASSERT_TRUE(all.options.has_value());
   all.append(sim.simulate_batch(beam(), BatchRun().set_first(2).set_tracks(2).set_seed(1)));
   ASSERT_TRUE(all.options.has_value());
   EXPECT_EQ(all.tracks(), 4u);
   all.append(TrackBatch()); // no tracks: nothing changes
   EXPECT_TRUE(all.options.has_value());
   all.append(other.simulate_batch(beam(), BatchRun().set_tracks(1).set_seed(1)));
   EXPECT_FALSE(all.options.has_value());
   EXPECT_EQ(all.tracks(), 5u);

   TrackBatch by_hand; // simulate alone does not know the batch's history
   Tesrak::PhiloxRandom rng(1, 0);
   sim.simulate(100, TVector3(), TVector3(0, 0, 1), rng, by_hand);
   TrackBatch mixed = a;
   mixed.append(by_hand);
   EXPECT_FALSE(mixed.options.has_value());
}

} // namespace
