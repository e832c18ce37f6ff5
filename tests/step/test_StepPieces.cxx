// The pieces of a step, each on its own: the step's energy, the limits, the
// sharing of a drawn loss, the scattering widths and the turn of a step.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TRandom3.h"
#include "step/Limits.h"
#include "step/Loss.h"
#include "step/Scattering.h"
#include "step/StepEnergy.h"

namespace {

using namespace Tesrak::stepping;

// Highland's width of the plane-projected angle after x radiation lengths at
// momentum p (MeV) and velocity beta, unit charge (PDG Review of Particle
// Physics, "Passage of particles through matter", eq. 34.15).
double highland(double x, double p, double beta)
{
   return 13.6 / (beta * p) * std::sqrt(x) * (1 + 0.038 * std::log(x / (beta * beta)));
}

// Split into any number of steps, the squared widths of cumulative Highland
// add up to Highland's squared width of the whole path.
TEST(CumulativeHighland, WidthsOfTheStepsAddUpToHighlandsWidthOfThePath)
{
   struct Case {
      double p, beta, path_mm;
   };
   const double inverse_X0 = 1 / 140.0; // liquid argon, about 14 cm per radiation length
   const Case cases[] = {{1000, 0.994, 1000}, {300, 0.943, 50}, {100, 0.69, 3}, {20000, 1.0, 5000}};
   for (const Case& c : cases) {
      for (int steps : {1, 3, 10, 1000}) {
         SCOPED_TRACE(std::to_string(c.p) + " MeV, " + std::to_string(steps) + " steps");
         PathWidth w;
         double sum2 = 0;
         for (int i = 0; i < steps; ++i) {
            const double theta = cumulative_width(w, c.path_mm / steps, c.p, c.beta, 1.0, inverse_X0);
            EXPECT_GE(theta, 0);
            sum2 += theta * theta;
         }
         const double expected = highland(c.path_mm * inverse_X0, c.p, c.beta);
         EXPECT_NEAR(std::sqrt(sum2), expected, 1e-12 * expected);
      }
   }
}

// Forwards to a Mersenne Twister and counts its normal draws.
class CountingRandom : public TRandom3 {
public:
   using TRandom3::TRandom3;
   Double_t Gaus(Double_t mean, Double_t sigma) override
   {
      ++gaus;
      return TRandom3::Gaus(mean, sigma);
   }
   int gaus = 0;
};

TEST(PerStepHighland, DrawsFourNormalsAndDeflectsByTheirWidth)
{
   CountingRandom rng(3);
   const double theta0 = 0.01, s = 2;
   double sum_angle2 = 0, sum_offset2 = 0, sum_cross = 0;
   const int n = 100000;
   for (int i = 0; i < n; ++i) {
      const Deflection d = per_step_highland(theta0, s, rng);
      sum_angle2 += d.angle1 * d.angle1 + d.angle2 * d.angle2;
      sum_offset2 += d.offset1 * d.offset1 + d.offset2 * d.offset2;
      sum_cross += d.offset1 * d.angle1 + d.offset2 * d.angle2;
   }
   EXPECT_EQ(rng.gaus, 4 * n);
   // The PDG's joint distribution: <theta^2> = theta0^2, <y^2> = s^2
   // theta0^2 / 3, <y theta> = s theta0^2 / 2, per plane; relative
   // statistical error about sqrt(2 / (2 n)) on each.
   const double tolerance = 5 * std::sqrt(1.0 / n);
   EXPECT_NEAR(sum_angle2 / (2 * n) / (theta0 * theta0), 1, tolerance);
   EXPECT_NEAR(sum_offset2 / (2 * n) / (s * s * theta0 * theta0 / 3), 1, tolerance);
   EXPECT_NEAR(sum_cross / (2 * n) / (s * theta0 * theta0 / 2), 1, 2 * tolerance);
}

// Whatever the direction, a step moves s along it plus the offsets across
// it, and turns it by the angles of the two planes.
TEST(Deflect, MovesTheStepAlongTheDirectionAndTurnsItByTheAngles)
{
   TRandom3 rng(8);
   for (int i = 0; i < 200; ++i) {
      TVector3 dir;
      dir.SetMagThetaPhi(1, std::acos(rng.Uniform(-1, 1)), rng.Uniform(0, 2 * M_PI));
      const TVector3 start(rng.Uniform(-5, 5), rng.Uniform(-5, 5), rng.Uniform(-5, 5));
      const Deflection d{rng.Gaus(0, 0.1), rng.Gaus(0, 0.1), rng.Gaus(0, 0.05), rng.Gaus(0, 0.05)};
      const double s = 1.5;
      StepState st{10, start, dir, 0, {}, rng};
      deflect(st, d, s);
      const TVector3 move = st.pos - start;
      EXPECT_NEAR(move.Dot(dir), s, 1e-12);
      EXPECT_NEAR((move - s * dir).Mag(), std::hypot(d.offset1, d.offset2), 1e-12);
      EXPECT_NEAR(st.dir.Mag(), 1, 1e-15);
      const double tan1 = std::tan(d.angle1), tan2 = std::tan(d.angle2);
      EXPECT_NEAR(std::acos(std::min(1.0, st.dir.Dot(dir))), std::atan(std::hypot(tan1, tan2)), 1e-7);
   }
}

TEST(StraightSteps, MoveAlongOrAgainstTheDirection)
{
   TRandom3 rng(1);
   const TVector3 start(1, 2, 3), dir(0.6, 0, 0.8);
   StepState along{5, start, dir, 0, {}, rng}, against{5, start, dir, 0, {}, rng};
   move_along(along, 2.5);
   move_against(against, 2.5);
   EXPECT_NEAR((along.pos - (start + 2.5 * dir)).Mag(), 0, 1e-15);
   EXPECT_NEAR((against.pos - (start - 2.5 * dir)).Mag(), 0, 1e-15);
   EXPECT_EQ(along.dir, dir);
}

// With S(T) = k / T (the low-energy 1/beta^2 rise), T(x) = sqrt(T^2 - 2 k x)
// exactly: the loss taken at the midpoint energy is the true loss of the
// step to third order in s (its error falls at least as s^3), the
// start-of-step loss only to first (its error falls as s^2).
TEST(StepEnergy, MidpointLossIsTheTrueLossToThirdOrder)
{
   const double k = 5, T = 100;
   const auto S = [k](double E) { return k / E; };
   const auto error = [&](auto energy, double s) {
      const double Tm = step_energy<decltype(energy)::value>(T, s, S(T), S);
      return std::abs(s * S(Tm) - (T - std::sqrt(T * T - 2 * k * s)));
   };
   using Midpoint = std::integral_constant<StepEnergy, StepEnergy::Midpoint>;
   using Start = std::integral_constant<StepEnergy, StepEnergy::Start>;
   for (double s : {40.0, 20.0, 10.0}) {
      SCOPED_TRACE(s);
      EXPECT_GT(error(Midpoint{}, s) / error(Midpoint{}, s / 2), 7);
      EXPECT_NEAR(error(Start{}, s) / error(Start{}, s / 2), 4, 0.8); // second-order error of a first-order rule
      EXPECT_LT(error(Midpoint{}, s), 0.05 * error(Start{}, s));
   }
   EXPECT_EQ(step_energy<StepEnergy::Start>(T, 10, S(T), S), T);
   // A step beyond the range: half the energy, never a negative one.
   EXPECT_EQ(step_energy<StepEnergy::Midpoint>(T, 1e6, S(T), S), 0.5 * T);
}

// A stand-in model: a constant mean loss S, so that the range is T / S.
struct ConstantLoss {
   double S;
   mutable int ranges = 0;
   double mean_loss(double) const { return S; }
   double csda_range(double T) const
   {
      ++ranges;
      return T / S;
   }
};

TEST(Limits, TheLastStepIsCutToTheLengthLeftOrToTheResidualRange)
{
   struct Case {
      double T, s, travelled, max_length;
      double s_after;
      bool last, to_rest;
   };
   const double inf = std::numeric_limits<double>::infinity();
   const Case cases[] = {
      {100, 1, 0, inf, 1, false, false},     // far from either end
      {100, 1, 9.5, 10, 0.5, true, false},   // the length left
      {100, 1, 9, 10, 1, true, false},       // exactly the length left
      {1.5, 1, 0, inf, 0.75, true, true},    // range 0.75 mm at 2 MeV/mm
      {2, 1, 0, inf, 1, true, true},         // range of exactly one step
      {4, 1, 0, inf, 1, false, false},       // range of two steps
      {1.5, 1, 9.5, 10, 0.5, true, false},   // the length left before the range
      {0.5, 1, 9.5, 10, 0.25, true, true},   // the range within the length left
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.T) + " MeV after " + std::to_string(c.travelled) + " mm");
      const ConstantLoss m{2};
      Step step;
      step.s = c.s;
      limit_to_length(step, c.travelled, c.max_length);
      limit_to_range(step, c.T, m);
      EXPECT_EQ(step.s, c.s_after);
      EXPECT_EQ(step.last, c.last);
      EXPECT_EQ(step.to_rest, c.to_rest);
      EXPECT_EQ(step.S0, 2);
      // The range is worked out only within 2.5 steps' mean loss of the end.
      EXPECT_EQ(m.ranges, c.T < 2.5 * step.S0 * std::min(c.s, c.max_length - c.travelled) ? 1 : 0);
   }
}

TEST(Loss, ADrawnLossAboveTheEnergyShortensTheStepInProportion)
{
   const ConstantLoss m{2};
   Step step;
   step.s = 1;
   share_drawn_loss<Bremsstrahlung::None>(step, 7.0, m);
   no_negative_loss(step);
   cut_to_energy(step, 3.5);
   EXPECT_DOUBLE_EQ(step.s, 0.5);
   EXPECT_DOUBLE_EQ(step.dE, 3.5);
   EXPECT_EQ(step.dT, 3.5);
   EXPECT_DOUBLE_EQ(step.dE / step.s, step.dEdx);
   EXPECT_TRUE(step.last);

   for (double drawn : {-0.1, std::nan("")}) {
      Step lossless;
      lossless.s = 1;
      share_drawn_loss<Bremsstrahlung::None>(lossless, drawn, m);
      no_negative_loss(lossless);
      cut_to_energy(lossless, 3.5);
      EXPECT_EQ(lossless.dE, 0) << drawn;
      EXPECT_EQ(lossless.dT, 0) << drawn;
      EXPECT_EQ(lossless.dEdx, 0) << drawn;
      EXPECT_FALSE(lossless.last) << drawn;
   }
}

// Electrons: the drawn collision loss is deposited, the radiative share of
// the mean is lost besides.
struct RadiatingElectron {
   double mean_loss(double) const { return 4; }
   double collision_share(double) const { return 0.75; }
   double collision_over_bethe(double) const { return 0.5; }
};

TEST(Loss, AnElectronDepositsItsCollisionsAndLosesItsBremsstrahlungBesides)
{
   Step step;
   step.s = 2;
   share_drawn_loss<Bremsstrahlung::Continuous>(step, 3.0, RadiatingElectron{});
   EXPECT_EQ(step.dEdx, 1.5);
   EXPECT_EQ(step.dE, 3);
   EXPECT_EQ(step.dT, 3 + 2 * 4 * 0.25);
}

} // namespace
