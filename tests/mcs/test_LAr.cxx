/*
 * Checks the Birks recombination factor against hand-computed values and trends, then checks that
 * temperatures, fields and parameter sets outside the model throw.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "tesrak/LAr.h"

namespace {

TEST(LAr, BirksLawAtMinimumIonisation)
{
   // Arguments are per millimetre: 0.21 MeV/mm is 2.1 MeV/cm, and 0.5e-4 MV/mm is 0.5 kV/cm.
   const Tesrak::LAr lar;
   // By hand: 2.1 MeV/cm at 88 K (1.928 - 0.00615 * 88 = 1.3868 g/cm^3) and 0.5 kV/cm:
   // R = 0.8 / (1 + 0.0486 * 2.1 / (1.3868 * 0.5)) = 0.69736...
   EXPECT_NEAR(lar.recombine_Birks(0.21, 88.0, 0.5e-4, 1), 0.8 / (1 + 0.0486 * 2.1 / (1.3868 * 0.5)), 1e-12);
   EXPECT_NEAR(lar.recombine_Birks(0.21, 88.0, 0.5e-4, 1), 0.69736, 1e-5);
   // No loss: the plateau A; more loss or less field: more recombination.
   EXPECT_DOUBLE_EQ(lar.recombine_Birks(0, 88.0, 0.5e-4, 1), 0.8);
   EXPECT_LT(lar.recombine_Birks(2.0, 88.0, 0.5e-4, 1), lar.recombine_Birks(0.21, 88.0, 0.5e-4, 1));
   // At 0.2 kV/cm the factor drops to about 0.585.
   EXPECT_LT(lar.recombine_Birks(0.21, 88.0, 0.2e-4, 1), lar.recombine_Birks(0.21, 88.0, 0.5e-4, 1));
   // A NaN loss passes through to the result, whereas a NaN temperature or field throws.
   EXPECT_TRUE(std::isnan(lar.recombine_Birks(std::nan(""), 88.0, 0.5e-4, 1)));
}

TEST(LAr, RejectsArgumentsOutsideTheModel)
{
   const Tesrak::LAr lar;
   const double nan = std::nan("");
   struct Case {
      double temperature, field;
      int set;
   };
   // Each row spoils one argument only, so a missing throw points to that argument's check.
   const Case cases[] = {{88, 0, 1}, {88, -1e-4, 1}, {88, nan, 1}, {80, 1e-4, 1},
                         {160, 1e-4, 1}, {nan, 1e-4, 1}, {88, 1e-4, 0}, {88, 1e-4, 2}};
   for (const auto& c : cases)
      EXPECT_THROW(lar.recombine_Birks(0.2, c.temperature, c.field, c.set), std::invalid_argument)
         << c.temperature << " K, field " << c.field << ", set " << c.set;
}

} // namespace
