// tesrak-generate's share of the cores between simulating and writing.
#include <gtest/gtest.h>

#include "ThreadShare.h"

namespace {

using Tesrak::tools::simulation_threads;

TEST(ThreadShare, TheSimulationLeavesAQuarterOfTheCoresToWritingOnlyWhenItWouldTakeThem)
{
   struct Case {
      int threads, cores, simulating;
   };
   // The expected values equal min(threads, max(1, 3 * cores / 4)) in whole numbers: 15 cores give
   // 11, so 11 threads stay and 12 become 11; one core gives 0, raised to 1.
   for (const Case& c : {Case{8, 15, 8}, Case{11, 15, 11}, Case{12, 15, 11}, Case{15, 15, 11}, Case{64, 15, 11},
                         Case{8, 8, 6}, Case{4, 4, 3}, Case{2, 2, 1}, Case{1, 1, 1}, Case{3, 1, 1}, Case{1, 64, 1}})
      EXPECT_EQ(simulation_threads(c.threads, c.cores), c.simulating) << c.threads << " threads, " << c.cores << " cores";
}

} // namespace
