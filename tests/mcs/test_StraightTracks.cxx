/*
 * Checks the straight-line track simulators: the toy line with a given number of points, and the
 * line that loses energy until the particle stops. The simulators append points to the lists of
 * the caller's MCStrack and set N to the count of the latest call, so list sizes and N differ once
 * a record is reused. Printed captures the point count a call writes out. Rejected starts, also
 * those of MCSTrackSim, must leave the record as it was.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "TRandom.h"
#include "mcs/TrackTestSupport.h"

namespace {

using namespace TrackTest;
using namespace Tesrak::MCS;

TEST(RotateUz, CarriesTheLocalFrameOntoTheReference)
{
   struct Case {
      TVector3 ref, v, want;
   };
   // Only the direction of ref counts, not its length: (0, 3, 4) has the unit vector (0, 0.6,
   // 0.8), so a local z of 2 becomes (0, 1.2, 1.6). A reference along -z gives a half turn about
   // y, which flips x and z.
   const Case cases[] = {
      {{0, 0, 5}, {1, 2, 3}, {1, 2, 3}},
      {{1, 0, 0}, {0, 0, 1}, {1, 0, 0}},
      {{0, 0, -5}, {1, 2, 3}, {-1, 2, -3}},
      {{0, 3, 4}, {0, 0, 2}, {0, 1.2, 1.6}},
   };
   for (const auto& c : cases) {
      TVector3 ref = c.ref, v = c.v;
      RotateUz(ref, v);
      EXPECT_NEAR((v - c.want).Mag(), 0.0, 1e-15);
      EXPECT_EQ(ref, c.ref); // the reference is not changed
   }
}

TEST(LineToyTrackSim, EquallySpacedPointsAgainstTheDirection)
{
   MCStrack t;
   // The direction of length 2 is normalised, so a step of 1.0 moves z by 1. The last argument
   // fills both mom and dQ.
   LineToyTrackSim(t, TVector3(0, 0, 0), TVector3(0, 0, 2), 3, 1.0, 5);
   EXPECT_EQ(t.N, 3);
   EXPECT_EQ(t.z, (std::vector<double>{0, -1, -2}));
   EXPECT_EQ(t.x, (std::vector<double>{0, 0, 0}));
   EXPECT_EQ(t.dirz, (std::vector<double>{1, 1, 1}));
   EXPECT_EQ(t.mom, (std::vector<double>{5, 5, 5}));
   EXPECT_EQ(t.dQ, (std::vector<double>{5, 5, 5}));

   // A zero direction stays zero: every point sits at the start.
   MCStrack z;
   LineToyTrackSim(z, TVector3(1, 2, 3), TVector3(), 2, 1.0, 0);
   EXPECT_EQ(z.x, (std::vector<double>{1, 1}));
   EXPECT_EQ(z.dirx, (std::vector<double>{0, 0}));

   // N drops to 0, but the point already in the record stays.
   MCStrack none = UsedRecord();
   LineToyTrackSim(none, TVector3(), TVector3(0, 0, 1), 0, 1.0, 0);
   EXPECT_EQ(none.N, 0);
   EXPECT_EQ(none.x.size(), 1u);
}

TEST(LineToyTrackSim, NegativeCountIsRejected)
{
   MCStrack t = UsedRecord();
   EXPECT_THROW(LineToyTrackSim(t, TVector3(), TVector3(0, 0, 1), -1, 1.0, 0), std::invalid_argument);
   EXPECT_TRUE(SameRecord(t, UsedRecord()));
}

TEST(LineTrackSim, TenMeVProtonStopsInTwoMillimetreSteps)
{
   MCStrack t;
   const std::string out = Printed([&] { LineTrackSim(t, 4, 10.0, TVector3(0, 0, 0), TVector3(0, 0, 3), 1.0); });
   EXPECT_EQ(out, "2\n");
   ASSERT_EQ(t.N, 2);
   for (auto* l : Lists(t)) EXPECT_EQ(l->size(), 2u);
   EXPECT_NEAR(t.mom[0], 137.35, 0.01);
   // The first step takes 4.34 +- 0.1 MeV (Gauss regime): 5.66 MeV are left,
   // p = 103.3 MeV; 5 sigma of the loss move p by about 4.5 MeV.
   EXPECT_NEAR(t.mom[1], 103.3, 4.5);
   EXPECT_EQ(t.z, (std::vector<double>{0, -1}));
   EXPECT_EQ(t.dirz, (std::vector<double>{1, 1}));
   // Charge: the step's electrons (dE / 23.6 eV) times Birks' survival
   // fraction, by hand, at 88 K (1.3868 g/cm^3) and 0.273 kV/cm for the
   // stopping power scaled by 1.391.
   const double M = 938.272;
   // Recovers the kinetic energy from the momentum, so the expected charge follows the loss
   // actually sampled. A loss of 4.34 MeV in 1 mm gives R of about 0.091 and some 16800 electrons.
   const double dE = 10.0 - (std::sqrt(t.mom[1] * t.mom[1] + M * M) - M);
   const double dEdx_MeV_per_cm = dE * 1.391 * 10;
   const double R = 0.8 / (1 + 0.0486 * dEdx_MeV_per_cm / (1.3868 * 0.273));
   EXPECT_NEAR(t.dQ[0], R * dE / 2.36e-5, 1e-9 * t.dQ[0]);
}

TEST(LineTrackSim, DegenerateStartsFollowTheStatedOutcomes)
{
   MCStrack t;
   EXPECT_EQ(Printed([&] { LineTrackSim(t, 4, 0.0, TVector3(), TVector3(0, 0, 1), 1.0); }), "0\n");
   EXPECT_EQ(t.N, 0);
   EXPECT_TRUE(t.x.empty());
   EXPECT_EQ(Printed([&] { LineTrackSim(t, 4, std::nan(""), TVector3(), TVector3(0, 0, 1), 1.0); }), "0\n");

   // At this energy such steps do not throw: the track ends after one point, whose charge is NaN.
   for (double step : {0.0, -1.0, std::nan("")}) {
      MCStrack s;
      EXPECT_EQ(Printed([&] { LineTrackSim(s, 4, 100.0, TVector3(), TVector3(0, 0, 1), step); }), "1\n");
      ASSERT_EQ(s.N, 1);
      EXPECT_TRUE(std::isnan(s.dQ[0]));
   }

   MCStrack zero_dir;
   // Unlike the toy line, which keeps a zero direction at zero, this one records NaN.
   Printed([&] { LineTrackSim(zero_dir, 4, 10.0, TVector3(), TVector3(), 1.0); });
   ASSERT_GE(zero_dir.N, 1);
   EXPECT_TRUE(std::isnan(zero_dir.dirx[0]));
}

TEST(LineTrackSim, ARecordPassedTwiceKeepsBothCallsPoints)
{
   MCStrack t;
   Printed([&] { LineTrackSim(t, 4, 10.0, TVector3(), TVector3(0, 0, 1), 1.0); });
   // The next call overwrites N, and its points begin at this index.
   const int first = t.N;
   Printed([&] { LineTrackSim(t, 4, 10.0, TVector3(0, 0, 50), TVector3(0, 0, 1), 0.5); });
   EXPECT_GT(t.N, first);
   for (auto* l : Lists(t)) EXPECT_EQ(l->size(), static_cast<std::size_t>(first + t.N));
   EXPECT_EQ(t.z[first], 50.0);
}

TEST(TrackSimulators, StartsThatCouldNeverEndAreRejected)
{
   const double inf = std::numeric_limits<double>::infinity();
   struct Case {
      int particle;
      double T, step;
   };
   // Near 100 MeV neighbouring doubles are about 1.4e-14 apart, so the loss in a 1e-300 step could
   // never lower T. The last two rows use species codes outside the particle table.
   const Case cases[] = {{4, inf, 1},       {3, 1e200, 1}, {3, 1e200, 0}, {3, 1e200, -1},
                         {3, 1e20, 1},      {4, 100, 1e-300}, {0, 100, 1}, {Tesrak::particle_table().back().species + 1, 100, 1}};
   for (const auto& c : cases) {
      MCStrack line = UsedRecord(), mcs = UsedRecord();
      const std::string out = Printed([&] {
         EXPECT_THROW(LineTrackSim(line, c.particle, c.T, TVector3(), TVector3(0, 0, 1), c.step), std::invalid_argument)
            << c.particle << " " << c.T << " " << c.step;
         EXPECT_THROW(MCSTrackSim(mcs, c.particle, c.T, TVector3(), TVector3(0, 0, 1), c.step), std::invalid_argument)
            << c.particle << " " << c.T << " " << c.step;
      });
      EXPECT_EQ(out, "");
      EXPECT_TRUE(SameRecord(line, UsedRecord()));
      EXPECT_TRUE(SameRecord(mcs, UsedRecord()));
   }
}

} // namespace
