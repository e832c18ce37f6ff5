/*
 * Checks the closed-form results of Eloss in argon, from density and kinematics to kappa, density
 * effect, mean and most probable loss and scattering angle, without asking for a sampled loss.
 * Some checks demand the exact double, others recompute the quantity from constants and allow a
 * small tolerance, and the rest hold inequalities that the physics requires. Each test builds its
 * own Eloss and shares only the constants below, so the tests do not depend on their order. A
 * deliberate change to a constant or to the order of a calculation will fail the exact checks
 * first, and their numbers must then be evaluated anew.
 */
#include <cmath>
#include <limits>
#include <type_traits>

#include <gtest/gtest.h>

#include "tesrak/Eloss.h"

namespace {

using Tesrak::Eloss;

constexpr double kGramPerCm3 = 6.241509647120417e18; // internal units
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Indexed by species code 1 to 5 (pion, kaon, muon, proton, electron), in MeV; entry 0 only fills
// the gap.
constexpr double kMass[] = {0, 139.57, 493.667, 105.658, 938.272, 0.510998918};

// Checked at compile time, so making Eloss copyable or movable stops the build instead of failing
// a test.
static_assert(!std::is_copy_constructible_v<Eloss> && !std::is_copy_assignable_v<Eloss>);
static_assert(!std::is_move_constructible_v<Eloss> && !std::is_move_assignable_v<Eloss>);

TEST(Eloss, ArgonDensity)
{
   EXPECT_EQ(Eloss::Density(87.8), 8.663402635492553e18);
   // Equality is exact here too: the quotient must round to 1.38803 itself, so even a last-bit
   // change to the density formula or the gram constant can show.
   EXPECT_EQ(Eloss::Density(87.8) / kGramPerCm3, 1.38803);
   EXPECT_EQ(Eloss(4).get_density(), Eloss::Density(87.8));
}

TEST(Eloss, SpeciesMassesAndLifetimes)
{
   // Same indexing as kMass.
   const double lifetime[] = {0, 26.0, 12.38, 2196.98, 1e14, 1e14};
   for (int code = 1; code <= 5; ++code) {
      const Eloss e(code);
      EXPECT_EQ(e.get_particle(), code);
      EXPECT_EQ(e.get_mass(), kMass[code]) << code;
      EXPECT_EQ(e.get_lifetime(), lifetime[code]) << code;
   }
}

TEST(Eloss, UnknownSpeciesIsRejectedByName)
{
   // The codes sit just outside the table: 0 and -1 below it and one past its last entry, which
   // follows the table when species are appended in rising order.
   for (int code : {0, Tesrak::particle_table().back().species + 1, -1}) {
      try {
         // FAIL returns from the test at once, so one accepted code leaves the later ones untried.
         // An exception of another type is not caught here and fails the test as well.
         Eloss e(code, "input_data_files/proton_argon.dat");
         FAIL() << "species " << code << " accepted";
      } catch (const std::invalid_argument& err) {
         EXPECT_NE(std::string(err.what()).find("species code " + std::to_string(code)), std::string::npos)
            << err.what();
      }
   }
}

TEST(Eloss, MuonKinematicsAt100MeV)
{
   const Eloss mu(3);
   const double M = 105.658, me = 0.510998918, T = 100;
   const double p = mu.get_mom(T);
   // p = sqrt(T^2 + 2 T M) = sqrt(10000 + 21131.6) = 176.44 MeV.
   EXPECT_NEAR(p, 176.4415, 1e-4);
   // Independent route: gamma from the energy, T_max from the electron's
   // kinematic limit, xi from the constants.
   const double gamma = 1 + T / M, bg = p / M;
   EXPECT_NEAR(gamma, 1.94645, 1e-5);
   EXPECT_NEAR(bg, 1.66993, 1e-5);
   EXPECT_NEAR(bg / gamma, 0.857936, 1e-6);
   const double r = me / M;
   const double Tmax = 2 * me * bg * bg / (1 + 2 * gamma * r + r * r);
   EXPECT_NEAR(Tmax, 2.79728, 1e-5);
   const double beta2 = bg * bg / (gamma * gamma);
   const double xi = 0.5 * 30.7075 * 18 / 2.493358273831664e23 / beta2 * 1.0 * mu.get_density();
   // The tolerance is relative because this route rounds in a different order from get_kepa.
   EXPECT_NEAR(mu.get_kepa(T, 1.0), xi / Tmax, 1e-13 * xi / Tmax);
   EXPECT_EQ(mu.get_mom(0), 0.0);
}

TEST(Eloss, KappaIsExactAtTheRegimeBoundaries)
{
   struct Case {
      int species;
      double T, dx, kappa;
   };
   // The steps put kappa exactly on 0.01 and 10, where the sampling changes distribution, so an
   // error in the last bit could move a step to the other side. Between the two edges the step
   // grows 1000-fold, just as kappa does. The last row shows that a negative step is not rejected
   // but gives a negative kappa.
   const Case cases[] = {
      {4, 100, 0.04375917165298797, 0.01}, {4, 100, 43.759171652987966, 10},
      {1, 1, 0.0002153986985881207, 0.01}, {1, 1, 0.21539869858812075, 10},
      {3, 1, -1, -26.729882475037222},
   };
   for (const auto& c : cases) EXPECT_EQ(Eloss(c.species).get_kepa(c.T, c.dx), c.kappa) << c.species << " " << c.dx;
}

TEST(Eloss, KappaIsProportionalToTheStep)
{
   const Eloss p(4);
   const double k1 = p.get_kepa(50, 1);
   for (double dx : {0.25, 2.0, 10.0}) EXPECT_NEAR(p.get_kepa(50, dx), k1 * dx, 1e-15 * k1 * dx);
   EXPECT_EQ(p.get_kepa(50, 0), 0.0);
}

// Smallest beta gamma whose base-10 logarithm is not below X.
double FirstBetaGammaAtLog10(double X)
{
   // pow can land slightly to either side of the edge. The first loop steps down while the next
   // lower double still reaches X, and the second steps up if bg falls short.
   double bg = std::pow(10.0, X);
   while (std::log10(std::nextafter(bg, 0.0)) >= X) bg = std::nextafter(bg, 0.0);
   while (std::log10(bg) < X) bg = std::nextafter(bg, kInf);
   return bg;
}

TEST(Eloss, DensityEffectAtItsEdges)
{
   const Eloss e(3);
   const double bg0 = FirstBetaGammaAtLog10(0.2);
   // One double below the edge the result must be exactly 0, so the lower limit itself belongs to
   // the Sternheimer branch.
   EXPECT_EQ(e.get_density_effect(std::nextafter(bg0, 0.0)), 0.0);
   // At x0 the Sternheimer form is nearly continuous with 0:
   // 0.1956 * 2.8^3 + 2 ln10 * 0.2 - 5.2146.
   EXPECT_NEAR(e.get_density_effect(bg0), 0.000245, 1e-6);
   // The checks below take 1000 to lie exactly on x1 = 3; if log10 rounded otherwise they would
   // test the wrong branch, so the test stops here.
   ASSERT_EQ(std::log10(1000.0), 3.0);
   EXPECT_NEAR(e.get_density_effect(1000.0), 2 * std::log(10.0) * 3 - 5.2146, 1e-12);
   EXPECT_NEAR(e.get_density_effect(1000.0), 8.6009, 1e-4);
   // Linear in log10(beta gamma) from x1 up: a decade adds 2 ln 10.
   EXPECT_NEAR(e.get_density_effect(1e5) - e.get_density_effect(1e4), 2 * std::log(10.0), 1e-12);
   EXPECT_NEAR(e.get_density_effect(1e4) - e.get_density_effect(1e3), 2 * std::log(10.0), 1e-12);
   // Just below x1 the cubic term has almost vanished.
   EXPECT_NEAR(e.get_density_effect(std::nextafter(1000.0, 0.0)), e.get_density_effect(1000.0), 1e-12);
   // NaN gives 0 here, so this term alone does not pass a bad argument on; the mean loss must
   // still be NaN for a NaN energy, as a later test requires.
   EXPECT_EQ(e.get_density_effect(std::nan("")), 0.0);
}

TEST(Eloss, MuonMinimumIonisation)
{
   const Eloss mu(3);
   double best = kInf, bestT = 0;
   // A step of 0.25 is exact in binary, so T gathers no rounding error and 350 is included. The
   // curve is flat near its minimum, which is why the value is held tightly but its position only
   // to a 3 MeV window.
   for (double T = 200; T <= 350; T += 0.25) {
      const double v = mu.get_mean_dEdx(T, 0);
      if (v < best) best = v, bestT = T;
   }
   EXPECT_NEAR(best, 0.20916, 5e-6);
   // Dividing by the density in internal grams per mm^3 and multiplying by internal units per gram
   // gives 150.69 MeV mm^2/g; the 100 turns mm^2 into cm^2.
   EXPECT_NEAR(best / mu.get_density() * 6.241509647120417e21 / 100, 1.5069, 1e-4); // MeV cm^2/g
   EXPECT_GE(bestT, 266);
   EXPECT_LE(bestT, 269);
}

// Values evaluated independently, in Python's double arithmetic and in the
// documented order of operations, by tests/eloss/reference_values.py: any
// reordering of the formulas shows in the last bits.
TEST(Eloss, BitExactFormulas)
{
   struct Case {
      const char* formula;
      int species;
      // arg is the cut for "mean", where 0 means no cut, and the step for "MPV" and "mcs".
      double T, arg, expected;
   };
   const Case cases[] = {
      {"mean", 3, 100, 0, 0.23170913360725812},
      {"mean", 4, 50, 0.01, 0.9984299649129539},
      {"mean", 5, 10, 0, 0.20946990332569465},
      {"mean", 1, 1000, 1, 0.19112509203747158},
      {"mean", 2, 100000.0, 0, 0.2941550317333264},
      {"mean", 4, 0.0001, 0, 90098.92461619005},
      {"MPV", 3, 300, 1, 0.14707204293945134},
      {"MPV", 4, 200, 5, 0.4316797443687208},
      {"MPV", 1, 10000.0, 0.5, 0.1533556587970449},
      {"mcs", 3, 1000, 1, 0.0008496978649338437},
      {"mcs", 5, 50, 2, 0.026900131535480012},
      {"mcs", 4, 300, 10, 0.006404330261711968},
   };
   for (const auto& c : cases) {
      const Eloss e(c.species);
      const std::string f = c.formula;
      // Any name other than "mean" or "MPV" falls through to the scattering angle, so a misspelt
      // row would be compared with the wrong formula.
      const double got = f == "mean" ? e.get_mean_dEdx(c.T, c.arg)
                         : f == "MPV" ? e.get_MPV_dEdx(c.T, c.arg)
                                      : e.get_mcs_angle(c.T, c.arg);
      EXPECT_EQ(got, c.expected) << f << " species " << c.species << " T=" << c.T << " " << c.arg;
   }
}

TEST(Eloss, RestrictedMeanNeverExceedsTheFullMean)
{
   for (int code = 1; code <= 5; ++code) {
      const Eloss e(code);
      for (double T : {0.5, 5.0, 50.0, 500.0, 5000.0, 50000.0}) {
         const double full = e.get_mean_dEdx(T, 0);
         EXPECT_EQ(e.get_mean_dEdx(T, 1e30), full) << "a cut above T_max is no cut";
         for (double cut : {1e-3, 1e-2, 0.1, 1.0}) {
            const double restricted = e.get_mean_dEdx(T, cut);
            // Equality must be allowed: a 0.5 MeV proton has T_max of about 0.0011 MeV, so cuts
            // from 0.01 MeV up remove nothing.
            EXPECT_LE(restricted, full) << code << " T=" << T << " cut=" << cut;
            EXPECT_GT(restricted, 0) << code << " T=" << T << " cut=" << cut;
         }
      }
   }
   // Strictly smaller where a cut bites well inside the formula's range.
   const Eloss mu(3);
   EXPECT_LT(mu.get_mean_dEdx(1000, 0.1), 0.95 * mu.get_mean_dEdx(1000, 0));
}

TEST(Eloss, SlowParticlesAreHeldAtTheFloor)
{
   for (int code : {1, 4}) {
      const Eloss e(code);
      const double T = 1e-4, M = kMass[code];
      const double E = T + M, p = e.get_mom(T);
      const double beta2 = p * p / (E * E);
      // This is the Bethe prefactor with its bracket set to 1. For the proton beta2 is 2.13e-7 and
      // the floor about 90099 MeV/mm, the value also listed in BitExactFormulas. A cut must not
      // lower it, hence the second check.
      const double floor = e.get_density() * 30.7075 * 18 / (2.493358273831664e23 * beta2);
      EXPECT_NEAR(e.get_mean_dEdx(T, 0), floor, 1e-9 * floor) << code;
      EXPECT_NEAR(e.get_mean_dEdx(T, 1e-9), floor, 1e-9 * floor) << code;
   }
}

TEST(Eloss, MostProbableLossBelowTheMeanAndRisingWithTheStep)
{
   for (int code = 1; code <= 4; ++code) {
      const Eloss e(code);
      for (double T : {100.0, 1000.0, 10000.0}) {
         const double mpv1 = e.get_MPV_dEdx(T, 1), mpv5 = e.get_MPV_dEdx(T, 5);
         EXPECT_LT(mpv1, e.get_mean_dEdx(T, 0)) << code << " " << T;
         EXPECT_GT(mpv1, 0.5 * e.get_mean_dEdx(T, 0)) << code << " " << T;
         // The most probable loss per mm is not constant: it grows slowly with the step, so a
         // value for 1 mm cannot be reused for 5 mm.
         EXPECT_GT(mpv5, mpv1) << code << " " << T;
      }
   }
}

TEST(Eloss, HighlandWidthScaling)
{
   const Eloss mu(3);
   const double T = 1000;
   // theta0 / sqrt(dx) moves only through the logarithmic factor.
   const double a1 = mu.get_mcs_angle(T, 1), a4 = mu.get_mcs_angle(T, 4);
   // Step length in radiation lengths, about 0.0071 for 1 mm.
   const double s1 = mu.get_density() * 1 / 1.2202151360120415e21;
   const double E = T + 105.658, p = mu.get_mom(T), beta2 = p * p / (E * E);
   const double log1 = 0.038 * std::log(s1 / beta2) + 1, log4 = 0.038 * std::log(4 * s1 / beta2) + 1;
   // The 2 is sqrt(4). With log1 = 0.812 and log4 = 0.865 the ratio is about 2.13, so splitting a
   // step does not conserve the total width exactly.
   EXPECT_NEAR(a4 / a1, 2 * log4 / log1, 1e-12);
   EXPECT_NEAR(a1, 13.6 / (std::sqrt(beta2) * p) * std::sqrt(s1) * log1, 1e-12 * a1);
   EXPECT_LT(mu.get_mcs_angle(2 * T, 1), a1);
}

TEST(Eloss, NonPhysicalArgumentsFlowThroughAsNaNOrInfinity)
{
   const Eloss mu(3);
   const double M = 105.658;
   struct Case {
      const char* what;
      double value, expected; // expected NaN is written as kNaN
   };
   // At T = 0 beta2 is 0, so kappa is dx / 0: infinite with the sign of dx, and NaN for dx = 0. At
   // T = -2M the momentum vanishes again. Between the two T (T + 2M) is negative and its square
   // root NaN. For dx = 0 the angle is 0 times the infinite logarithm, also NaN.
   const Case cases[] = {
      {"kepa T=0 dx>0", mu.get_kepa(0, 1), kInf},
      {"kepa T=0 dx=0", mu.get_kepa(0, 0), kNaN},
      {"kepa T=0 dx<0", mu.get_kepa(0, -1), -kInf},
      {"kepa T=-2M", mu.get_kepa(-2 * M, 1), kInf},
      {"mcs T=0", mu.get_mcs_angle(0, 1), kInf},
      {"MPV T=0", mu.get_MPV_dEdx(0, 1), kNaN},
      {"mean T=0", mu.get_mean_dEdx(0, 0), kNaN},
      {"kepa T NaN", mu.get_kepa(kNaN, 1), kNaN},
      {"mean T NaN", mu.get_mean_dEdx(kNaN, 0), kNaN},
      {"mean -2M<T<0", mu.get_mean_dEdx(-M, 0), kNaN},
      {"MPV -2M<T<0", mu.get_MPV_dEdx(-M, 1), kNaN},
      {"mcs -2M<T<0", mu.get_mcs_angle(-M, 1), kNaN},
      {"mom -2M<T<0", mu.get_mom(-M), kNaN},
      {"mcs dx=0", mu.get_mcs_angle(100, 0), kNaN},
      {"mcs dx<0", mu.get_mcs_angle(100, -1), kNaN},
      {"MPV dx=0", mu.get_MPV_dEdx(100, 0), kNaN},
      {"MPV dx<0", mu.get_MPV_dEdx(100, -1), kNaN},
      {"mean NaN cut", mu.get_mean_dEdx(100, kNaN), kNaN},
   };
   for (const auto& c : cases) {
      // NaN compares unequal even to itself, so EXPECT_EQ could never pass for these rows.
      if (std::isnan(c.expected))
         EXPECT_TRUE(std::isnan(c.value)) << c.what << " gave " << c.value;
      else
         EXPECT_EQ(c.value, c.expected) << c.what;
   }
   // Below -2M the results mirror those of the kinetic energy -2M - T.
   EXPECT_DOUBLE_EQ(mu.get_mean_dEdx(-2 * M - 100, 0), mu.get_mean_dEdx(100, 0));
   EXPECT_DOUBLE_EQ(mu.get_kepa(-2 * M - 100, 1), mu.get_kepa(100, 1));
}

} // namespace
