#include <gtest/gtest.h>

#include "tesrak/Eloss.h"
#include "tesrak/Units.h"

namespace {

using namespace Tesrak::units;

// The conversions the library's documentation states for its internal
// units, and the internal values of the constants written in them.
TEST(Units, InternalUnitsAsDocumented)
{
   struct Case {
      const char* what;
      double value, expected;
   } cases[] = {
      {"MeV", MeV, 1.0},
      {"GeV", GeV, 1000.0},
      {"keV", keV, 1e-3},
      {"eV", eV, 1e-6},
      {"mm", mm, 1.0},
      {"cm", cm, 10.0},
      {"m", m, 1000.0},
      {"um", um, 1e-3},
      {"ns", ns, 1.0},
      {"s", s, 1e9},
      {"gram", g, 6.241509647120417e21},
      {"kg", kg, 6.241509647120417e24},
      {"g/cm3", g_per_cm3, 6.241509647120417e18},
      {"kV/cm", kV_per_cm, 1e-4},
      {"kelvin", kelvin, 1.0},
      // The gram is joule s^2 / m^2 / 1000 with e = 1.602176487e-19 C.
      {"joule s^2/m^2", joule * s * s / (m * m) / 1000, g},
      // The absorber constants of Eloss: 39.948 g/mol (argon's molar mass,
      // CIAAW) and its radiation length of 19.55 g/cm^2 (PDG), kept as an
      // areal density.
      {"argon molar mass", 39.948 * g / mole, 2.493358273831664e23},
      {"argon X0", 19.55 * g_per_cm2, 1.2202151360120415e21},
   };
   for (const Case& c : cases) EXPECT_DOUBLE_EQ(c.value, c.expected) << c.what;
}

// Read back in everyday units: liquid argon at its normal boiling point,
// 87.3 K, is 1.396 g/cm^3 (PDG, Atomic and nuclear properties of liquid
// argon); the density model is a fit, so 0.5 %.
TEST(Units, ArgonDensityReadsBackInGramsPerCubicCentimetre)
{
   EXPECT_NEAR(Tesrak::Eloss::Density(87.3 * kelvin) / g_per_cm3, 1.396, 0.007);
}

} // namespace
