// How the stepping loops end, how long a track may grow and what a failing
// call leaves in the record.
#include <cmath>
#include <fstream>
#include <limits>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TRandom3.h"
#include "mcs/TrackSteps.h"
#include "mcs/TrackTestSupport.h"

namespace {

using namespace TrackTest;
using namespace Tesrak::MCS;

// The process-wide bound set for the lifetime of the guard.
struct PointBound {
   explicit PointBound(std::size_t n) : saved(get_max_points()) { set_max_points(n); }
   ~PointBound() { set_max_points(saved); }
   std::size_t saved;
};

// Starts that used to loop for ever: with a step of 0 and T below about
// M 2^-53 the sampled loss is exactly 0; with huge steps the Gauss width
// overflows and T becomes +inf. All are rejected before anything is recorded.
TEST(TrackSimulators, StartsThatCouldNeverEndOrOverflowAreRejected)
{
   struct Case {
      int particle;
      double T, step;
   };
   const Case cases[] = {
      {3, 7e-15, 0},        // muon: T + M rounds to M
      {4, 5.6e-14, 0},      // proton
      {4, 5.6e-14, 1},      // the same energy with a real step
      {1, 5.44e67, 2.5e262}, // pion: the Gauss width overflows
      {2, 3.05e-5, 5.5e303}, // kaon: the mean loss of a step overflows
   };
   for (const auto& c : cases) {
      MCStrack line = UsedRecord(), mcs = UsedRecord(), own = UsedRecord();
      TRandom3 rng(5);
      const std::string out = Printed([&] {
         EXPECT_THROW(LineTrackSim(line, c.particle, c.T, TVector3(), TVector3(0, 0, 1), c.step), std::invalid_argument)
            << c.particle << " " << c.T << " " << c.step;
         EXPECT_THROW(MCSTrackSim(mcs, c.particle, c.T, TVector3(), TVector3(0, 0, 1), c.step), std::invalid_argument)
            << c.particle << " " << c.T << " " << c.step;
         EXPECT_THROW(MCSTrackSim(own, c.particle, c.T, TVector3(), TVector3(0, 0, 1), c.step, rng),
                      std::invalid_argument);
      });
      EXPECT_EQ(out, "");
      EXPECT_TRUE(SameRecord(line, UsedRecord()));
      EXPECT_TRUE(SameRecord(mcs, UsedRecord()));
      EXPECT_TRUE(SameRecord(own, UsedRecord()));
   }
}

TEST(TrackSimulators, AStepThatLeavesTheEnergyUnchangedOrInfiniteEndsTheTrack)
{
   const Tesrak::Eloss p(4, Tesrak::Eloss::NoReseed{});
   EXPECT_FALSE(track_ends(10.0, 9.0, p, 1.0));
   EXPECT_FALSE(track_ends(10.0, 10.5, p, 1.0)); // a negative loss: later steps go on
   // A step that lost nothing ends the track only where no step's mean loss
   // (4.6e-9 MeV in 1e-9 mm, 4.6e-300 MeV in 1e-300 mm) changes T.
   EXPECT_FALSE(track_ends(10.0, 10.0, p, 1e-9));
   EXPECT_TRUE(track_ends(10.0, 10.0, p, 1e-300));
   const double inf = std::numeric_limits<double>::infinity();
   for (double next : {inf, 0.0, -1.0, -inf, std::nan("")}) EXPECT_TRUE(track_ends(10.0, next, p, 1.0)) << next;
}

// NIST PSTAR CSDA ranges of protons in argon (column 5 of the shipped table,
// g/cm^2) against the range of the Bethe mean; 1.38803 g/cm^3 is the liquid
// at 87.8 K. The two agree to a few per cent where the track's range is
// dominated by energies at which the Bethe formula holds.
TEST(TrackLength, RangeOfTheMeanLossAgreesWithNistCsdaRanges)
{
   std::ifstream in(std::string(TESRAK_TABLE_DIR) + "/proton_argon.dat");
   const Tesrak::Eloss proton(4, Tesrak::Eloss::NoReseed{});
   double f[7];
   int checked = 0;
   while (in >> f[0] >> f[1] >> f[2] >> f[3] >> f[4] >> f[5] >> f[6]) {
      if (f[0] < 20) continue;
      const double nist_mm = f[4] / 1.38803 * 10;
      EXPECT_NEAR(csda_range(proton, f[0]) / nist_mm, 1.0, 0.03) << f[0] << " MeV";
      ++checked;
   }
   EXPECT_GT(checked, 40);
}

// The reserve made at the start holds the points of at least 95 % of the
// tracks (at most 2 of 40 grow their lists), in every fluctuation regime.
TEST(TrackLength, TracksFitTheRoomReservedFromTheRange)
{
   struct Case {
      int particle;
      double T, step;
   };
   const Case cases[] = {{3, 1000, 1}, {3, 10000, 0.5}, {4, 300, 1}, {1, 20, 0.05}, {4, 50, 0.3}, {5, 100, 1}};
   for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.particle << " " << c.T << " MeV, " << c.step << " mm");
      const Tesrak::Eloss e(c.particle, Tesrak::Eloss::NoReseed{});
      const auto reserved = static_cast<std::size_t>(expected_points(e, c.T, c.step));
      TRandom3 rng(11);
      int grown = 0;
      for (int i = 0; i < 40; ++i) {
         MCStrack t;
         LineTrackSim(t, c.particle, c.T, TVector3(), TVector3(0, 0, 1), c.step, rng);
         if (static_cast<std::size_t>(t.N) > reserved)
            ++grown;
         else
            EXPECT_EQ(t.x.capacity(), reserved);
         EXPECT_EQ(t.dQ.capacity(), t.x.capacity());
      }
      EXPECT_LE(grown, 2);
   }
}

TEST(TrackLength, StartsAboveThePointBoundAreRejectedBeforeAllocating)
{
   EXPECT_EQ(get_max_points(), kDefaultMaxPoints);
   const PointBound bound(1000);
   MCStrack line = UsedRecord(), mcs = UsedRecord(), toy = UsedRecord(), walk = UsedRecord();
   const std::string out = Printed([&] {
      // A 1 GeV muon travels about 4.4 m: 4400 points of 1 mm.
      EXPECT_THROW(LineTrackSim(line, 3, 1000, TVector3(), TVector3(0, 0, 1), 1.0), std::length_error);
      EXPECT_THROW(MCSTrackSim(mcs, 3, 1000, TVector3(), TVector3(0, 0, 1), 1.0), std::length_error);
      EXPECT_THROW(LineToyTrackSim(toy, TVector3(), TVector3(0, 0, 1), 1001, 1.0, 1), std::length_error);
      EXPECT_THROW(MultiScattSim(walk, 1001, {0, 0, 0}, {0, 0}), std::length_error);
   });
   EXPECT_EQ(out, "");
   for (const MCStrack* t : {&line, &mcs, &toy, &walk}) {
      EXPECT_TRUE(SameRecord(*t, UsedRecord()));
      EXPECT_EQ(t->x.capacity(), 1u); // nothing was reserved
   }
   try {
      LineTrackSim(line, 3, 1000, TVector3(), TVector3(0, 0, 1), 1.0);
   } catch (const std::length_error& e) {
      EXPECT_NE(std::string(e.what()).find("set_max_points"), std::string::npos) << e.what();
   }
   // Within the bound the same calls succeed.
   MCStrack ok;
   Printed([&] { LineToyTrackSim(ok, TVector3(), TVector3(0, 0, 1), 1000, 1.0, 1); });
   EXPECT_EQ(ok.N, 1000);
}

// With the bound set to the estimate itself, the tracks that happen to run
// longer (electrons in the Landau regime do, now and then) stop at the bound
// with the same error, and the record is left as it was.
TEST(TrackLength, ATrackThatReachesTheBoundStopsWithTheRecordUnchanged)
{
   const Tesrak::Eloss e(5, Tesrak::Eloss::NoReseed{});
   const auto estimate = static_cast<std::size_t>(expected_points(e, 10, 0.1));
   const PointBound bound(estimate);
   int stopped = 0;
   for (unsigned seed = 1; seed <= 100; ++seed) {
      TRandom3 rng(seed);
      MCStrack t = UsedRecord();
      try {
         LineTrackSim(t, 5, 10, TVector3(), TVector3(0, 0, 1), 0.1, rng);
         EXPECT_LE(static_cast<std::size_t>(t.N), estimate);
      } catch (const std::length_error&) {
         ++stopped;
         EXPECT_TRUE(SameRecord(t, UsedRecord())) << seed;
      }
   }
   EXPECT_GT(stopped, 0);
}

// A check that stops at its first question, or throws as an allocation
// failure would, half-way through a long call: every simulator puts the
// record back as it was.
TEST(TrackSimulators, AFailedCallLeavesTheRecordAsItWas)
{
   struct Stop {
      static bool now(void* asked) { return ++*static_cast<int*>(asked) > 0; }
      static bool alloc(void*) { throw std::bad_alloc(); }
   };
   using Call = void (*)(MCStrack&);
   const Call calls[] = {
      // 300 MeV protons range out after 514 mm: about 250000 points. A
      // seeded generator of its own for each call: the same track every time.
      [](MCStrack& t) {
         TRandom3 rng(3);
         LineTrackSim(t, 4, 300, TVector3(), TVector3(0, 0, 1), 0.002, rng);
      },
      [](MCStrack& t) {
         TRandom3 rng(3);
         MCSTrackSim(t, 4, 300, TVector3(), TVector3(0, 0, 1), 0.002, rng);
      },
      [](MCStrack& t) { LineToyTrackSim(t, TVector3(), TVector3(0, 0, 1), 100000, 1.0, 1); },
      [](MCStrack& t) { MultiScattSim(t, 100000, {0, 0, 0}, {0, 0}); },
   };
   for (std::size_t i = 0; i < std::size(calls); ++i) {
      int asked = 0;
      MCStrack t = UsedRecord();
      {
         const InterruptCheck check(&Stop::now, &asked);
         Printed([&] { EXPECT_THROW(calls[i](t), Interrupted) << i; });
      }
      EXPECT_EQ(asked, 1) << i;
      EXPECT_TRUE(SameRecord(t, UsedRecord())) << i;
      {
         const InterruptCheck check(&Stop::alloc, nullptr);
         Printed([&] { EXPECT_THROW(calls[i](t), std::bad_alloc) << i; });
      }
      EXPECT_TRUE(SameRecord(t, UsedRecord())) << i;
      // Without a check the call runs to its end.
      Printed([&] { calls[i](t); });
      EXPECT_GT(t.N, 65536) << i;
   }
}

TEST(TrackSimulators, InterruptChecksNestAndBelongToTheirThread)
{
   struct Count {
      static bool ask(void* n) { return ++*static_cast<int*>(n), false; }
   };
   int outer = 0, inner = 0;
   const InterruptCheck a(&Count::ask, &outer);
   MCStrack t;
   {
      const InterruptCheck b(&Count::ask, &inner);
      LineToyTrackSim(t, TVector3(), TVector3(0, 0, 1), 3 * 65536 + 1, 1.0, 1);
   }
   EXPECT_EQ(inner, 3);
   EXPECT_EQ(outer, 0);
   LineToyTrackSim(t, TVector3(), TVector3(0, 0, 1), 65537, 1.0, 1);
   EXPECT_EQ(outer, 1);
}

} // namespace
