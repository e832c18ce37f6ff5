// The simulators and the sampled loss that take their generator: the same
// draws as the entry points using gRandom, no re-seeding, no output.
#include <functional>

#include <gtest/gtest.h>

#include "TRandom3.h"
#include "TrackTestSupport.h"

namespace {

using namespace TrackTest;
using Tesrak::MCS::LineTrackSim;
using Tesrak::MCS::MCSTrackSim;
using Tesrak::MCS::MultiScattSim;

using Simulator = std::function<void(MCStrack&, TRandom*)>; // nullptr: the gRandom entry point

struct Case {
   const char* name;
   Simulator run;
};

const Case kCases[] = {
   {"LineTrackSim muon", [](MCStrack& t, TRandom* r) {
       if (r) LineTrackSim(t, 3, 300, TVector3(1, 2, 3), TVector3(0, 0, 1), 1.0, *r);
       else LineTrackSim(t, 3, 300, TVector3(1, 2, 3), TVector3(0, 0, 1), 1.0);
    }},
   {"MCSTrackSim proton, Vavilov steps", [](MCStrack& t, TRandom* r) {
       if (r) MCSTrackSim(t, 4, 200, TVector3(0, 0, 0), TVector3(1, 1, 0), 0.3, *r);
       else MCSTrackSim(t, 4, 200, TVector3(0, 0, 0), TVector3(1, 1, 0), 0.3);
    }},
   {"MCSTrackSim pion, Gauss steps", [](MCStrack& t, TRandom* r) {
       if (r) MCSTrackSim(t, 1, 20, TVector3(0, 0, 0), TVector3(0, 1, 0), 5.0, *r);
       else MCSTrackSim(t, 1, 20, TVector3(0, 0, 0), TVector3(0, 1, 0), 5.0);
    }},
   {"MultiScattSim", [](MCStrack& t, TRandom* r) {
       if (r) MultiScattSim(t, 50, {1, 2, 3}, {0.3, 0.2}, *r);
       else MultiScattSim(t, 50, {1, 2, 3}, {0.3, 0.2});
    }},
};

TEST(ExplicitGenerator, SimulatorsDrawAsTheGlobalEntryPointsAndPrintNothing)
{
   for (const Case& c : kCases) {
      SCOPED_TRACE(c.name);
      MCStrack global, own;
      {
         const ReproducibleRuns reproducible;
         gRandom->SetSeed(2024);
         Printed([&] { c.run(global, nullptr); });
      }
      // Automatic re-seeding left on: the explicit overload must not touch gRandom.
      gRandom->SetSeed(99);
      const double next_global = TRandom3(99).Rndm();
      TRandom3 rng(2024);
      EXPECT_EQ(Printed([&] { c.run(own, &rng); }), "");
      EXPECT_TRUE(SameRecord(global, own));
      EXPECT_GT(own.N, 0);
      EXPECT_EQ(gRandom->Rndm(), next_global);
   }
}

TEST(ExplicitGenerator, EnergyLossDrawIsTheGlobalDrawInEveryRegime)
{
   const Tesrak::Eloss proton(4, Tesrak::Eloss::NoReseed{});
   // Steps in the Landau, Vavilov and Gauss regimes of a 100 MeV proton.
   for (double dx : {0.001, 1.0, 100.0}) {
      SCOPED_TRACE(dx);
      gRandom->SetSeed(7);
      TRandom3 rng(7);
      for (int i = 0; i < 100; ++i) ASSERT_EQ(proton.get_dEdx(100, dx), proton.get_dEdx(100, dx, rng));
   }
}

TEST(ExplicitGenerator, NoReseedConstructorLeavesTheGlobalGeneratorAlone)
{
   ASSERT_TRUE(Tesrak::Eloss::get_auto_reseed());
   gRandom->SetSeed(5);
   const Tesrak::Eloss muon(3, Tesrak::Eloss::NoReseed{});
   EXPECT_EQ(gRandom->Rndm(), TRandom3(5).Rndm());
   EXPECT_THROW(Tesrak::Eloss(9, Tesrak::Eloss::NoReseed{}), std::invalid_argument);
}

} // namespace
