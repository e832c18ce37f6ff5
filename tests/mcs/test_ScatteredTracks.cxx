#include <cmath>

#include <gtest/gtest.h>

#include "TRandom3.h"
#include "tesrak/LAr.h"
#include "mcs/TrackTestSupport.h"

namespace {

using namespace TrackTest;
using namespace Tesrak::MCS;

constexpr double kTheta0 = 0.0021213203435596424; // 0.003 / sqrt(2)

TEST(MultiScattSim, PointsFromTheFourDrawsOfEachStep)
{
   gRandom->SetSeed(321);
   MCStrack t;
   MultiScattSim(t, 3, {0, 0, 0}, {0, 0});
   ASSERT_EQ(t.N, 3);
   // Along z the walk is plain: offsets from this step's draws plus the
   // angle accumulated before it, times the 20 mm step.
   TRandom3 replay(321);
   double x = 0, y = 0, ax = 0, ay = 0;
   for (int i = 0; i < 3; ++i) {
      double g[4];
      for (double& gi : g) gi = replay.Gaus(0, 1);
      x += 20 * kTheta0 * (g[0] / std::sqrt(12.0) + g[1] / 2) + 20 * ax;
      y += 20 * kTheta0 * (g[2] / std::sqrt(12.0) + g[3] / 2) + 20 * ay;
      ax += g[1] * kTheta0;
      ay += g[3] * kTheta0;
      EXPECT_DOUBLE_EQ(t.z[i], 20.0 * (i + 1));
      EXPECT_NEAR(t.x[i], x, 1e-15) << i;
      EXPECT_NEAR(t.y[i], y, 1e-15) << i;
   }
}

TEST(MultiScattSim, WalksAlongTheGivenDirectionAndTouchesOnlyPositions)
{
   MCStrack t = UsedRecord();
   t.x = {1, 2, 3};
   MultiScattSim(t, 50, {10, 20, 30}, {M_PI / 2, 0});
   EXPECT_EQ(t.N, 50);
   ASSERT_EQ(t.x.size(), 50u);
   for (int i = 0; i < 50; ++i) {
      // Along +x, 20 mm a point; the wobble of a 3 mrad-per-step walk stays below a millimetre or so.
      EXPECT_NEAR(t.x[i], 10 + 20.0 * (i + 1), 1.0) << i;
      EXPECT_NEAR(t.z[i], 30, 30.0) << i;
   }
   const MCStrack before = UsedRecord();
   for (auto l : {&MCStrack::dirx, &MCStrack::diry, &MCStrack::dirz, &MCStrack::mom, &MCStrack::dQ})
      EXPECT_EQ(t.*l, before.*l);

   MultiScattSim(t, 0, {0, 0, 0}, {0, 0});
   EXPECT_EQ(t.N, 0);
   EXPECT_TRUE(t.x.empty() && t.y.empty() && t.z.empty());
   EXPECT_EQ(t.mom.size(), 1u);
}

TEST(MultiScattSim, ShortArgumentListsAreRejected)
{
   MCStrack t = UsedRecord();
   EXPECT_THROW(MultiScattSim(t, 3, {0, 0}, {0, 0}), std::invalid_argument);
   EXPECT_THROW(MultiScattSim(t, 3, {0, 0, 0}, {0}), std::invalid_argument);
   EXPECT_TRUE(SameRecord(t, UsedRecord()));
}

TEST(MCSTrackSim, StepsAlongTheDirectionWhereLineTrackSimStepsAgainstIt)
{
   MCStrack line, mcs;
   const TVector3 start(5, -5, 100), dir(0, 0, 2);
   Printed([&] { LineTrackSim(line, 4, 100.0, start, dir, 1.0); });
   const std::string out = Printed([&] { MCSTrackSim(mcs, 4, 100.0, start, dir, 1.0); });
   EXPECT_EQ(out, std::to_string(mcs.N) + "\n");
   for (const auto* t : {&line, &mcs})
      for (auto* l : Lists(*t)) EXPECT_EQ(l->size(), static_cast<std::size_t>(t->N));
   // The steps of the mean loss alone, for comparison: range straggling
   // of a 100 MeV proton is about 1 %, so a point or two either way.
   const Tesrak::Eloss p(4);
   int mean_steps = 0;
   for (double T = 100; T > 0; T -= p.get_mean_dEdx(T, 0)) ++mean_steps;
   EXPECT_NEAR(line.N, mean_steps, 4);
   EXPECT_NEAR(mcs.N, mean_steps, 4);
   EXPECT_LT(line.z.back(), start.Z() - 70);
   EXPECT_GT(mcs.z.back(), start.Z() + 70);
   for (int i = 0; i < mcs.N; ++i) {
      const double len = std::sqrt(mcs.dirx[i] * mcs.dirx[i] + mcs.diry[i] * mcs.diry[i] + mcs.dirz[i] * mcs.dirz[i]);
      EXPECT_NEAR(len, 1.0, 1e-15) << i;
      // Each step advances by at least the step length.
      if (i > 0) {
         const double dx = mcs.x[i] - mcs.x[i - 1], dy = mcs.y[i] - mcs.y[i - 1], dz = mcs.z[i] - mcs.z[i - 1];
         EXPECT_GE(std::sqrt(dx * dx + dy * dy + dz * dz), 1.0 - 1e-12) << i;
      }
   }
   EXPECT_EQ(Printed([&] { MCSTrackSim(mcs, 4, 0.0, start, dir, 1.0); }), "0\n");
   EXPECT_EQ(mcs.N, 0);
}

// The deflection of every step, measured in the local frame of the step's
// starting direction, is normal with the Highland width in each plane.
TEST(MCSTrackSim, DeflectionPerStepHasTheHighlandWidth)
{
   const ReproducibleRuns reproducible;
   gRandom->SetSeed(99);
   const double M = 105.658;
   const Tesrak::Eloss mu(3);
   MCStrack t;
   Printed([&] { MCSTrackSim(t, 3, 1000.0, TVector3(), TVector3(1, 1, 1), 1.0); });
   ASSERT_GT(t.N, 3000);
   double sum = 0, sum2 = 0;
   int n = 0;
   for (int i = 0; i + 1 < t.N; ++i) {
      TVector3 dir(t.dirx[i], t.diry[i], t.dirz[i]);
      const TVector3 next(t.dirx[i + 1], t.diry[i + 1], t.dirz[i + 1]);
      TVector3 ex(1, 0, 0), ey(0, 1, 0);
      RotateUz(dir, ex);
      RotateUz(dir, ey);
      const double T = std::sqrt(t.mom[i] * t.mom[i] + M * M) - M;
      const double theta0 = mu.get_mcs_angle(T, 1.0);
      for (const TVector3* axis : {&ex, &ey}) {
         const double a = std::atan(next.Dot(*axis) / next.Dot(dir)) / theta0;
         sum += a;
         sum2 += a * a;
         ++n;
      }
   }
   // Standard normal: 5-sigma bands for the mean (1/sqrt(n)) and the variance (sqrt(2/n)).
   EXPECT_NEAR(sum / n, 0.0, 5 / std::sqrt(double(n)));
   EXPECT_NEAR(sum2 / n, 1.0, 5 * std::sqrt(2.0 / n));
}

// The first steps replayed from the same seed with the public pieces, in
// the order a step takes them: the point, the sampled loss and its charge,
// four normal draws, the Highland width at the step's starting energy, the
// displacement and the new direction both rotated with the old direction.
TEST(MCSTrackSim, StepsReplayInTheirDocumentedOrder)
{
   struct Case {
      int particle;
      double T, step;
   };
   // Landau, Vavilov and Gauss regimes.
   const Case cases[] = {{3, 1000, 1}, {4, 300, 1}, {4, 10, 1}};
   const ReproducibleRuns reproducible;
   for (const auto& c : cases) {
      gRandom->SetSeed(4242);
      MCStrack t;
      Printed([&] { MCSTrackSim(t, c.particle, c.T, TVector3(1, 2, 3), TVector3(0.2, -0.4, 1), c.step); });
      ASSERT_GE(t.N, 2);

      gRandom->SetSeed(4242);
      const Tesrak::Eloss e(c.particle);
      const Tesrak::LAr lar;
      TVector3 pos(1, 2, 3), dir(0.2, -0.4, 1);
      dir = (1 / dir.Mag()) * dir;
      double T = c.T;
      for (int i = 0; i < std::min(t.N, 10); ++i) {
         EXPECT_EQ(t.x[i], pos.X()) << i;
         EXPECT_EQ(t.dirz[i], dir.Z()) << i;
         EXPECT_EQ(t.mom[i], e.get_mom(T)) << i;
         const double dEdx = e.get_dEdx(T, c.step);
         EXPECT_EQ(t.dQ[i], lar.recombine_Birks(dEdx * 1.391, 88.0, 2.7300000000000003e-05, 1) *
                               (c.step * dEdx / 2.36e-5)) << i;
         double g[4];
         for (double& gi : g) gi = gRandom->Gaus(0, 1);
         const double th = e.get_mcs_angle(T, c.step), s12 = 3.4641016151377544;
         TVector3 d(g[0] * c.step * th / s12 + c.step * g[1] * th * 0.5,
                    g[2] * c.step * th / s12 + c.step * g[3] * th * 0.5, c.step);
         TVector3 w(std::tan(g[1] * th), std::tan(g[3] * th), 1);
         RotateUz(dir, d);
         RotateUz(dir, w);
         pos = pos + d;
         dir = w.Unit();
         T = T - c.step * dEdx;
      }
   }
}

TEST(TrackSimulators, ReseedingSwitchGivesReproducibleTracks)
{
   auto run = [] {
      MCStrack t;
      Printed([&] { MCSTrackSim(t, 4, 50.0, TVector3(), TVector3(0, 1, 0), 0.5); });
      return t;
   };
   {
      const ReproducibleRuns reproducible;
      gRandom->SetSeed(5);
      const MCStrack a = run();
      gRandom->SetSeed(5);
      const MCStrack b = run();
      EXPECT_TRUE(SameRecord(a, b));
   }
   // By default every call starts from a fresh automatic seed.
   EXPECT_FALSE(SameRecord(run(), run()));
}

} // namespace
