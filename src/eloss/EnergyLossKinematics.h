#ifndef TESRAK_SRC_ELOSS_ENERGYLOSSKINEMATICS_H
#define TESRAK_SRC_ELOSS_ENERGYLOSSKINEMATICS_H

// The kinematics and the Bethe mean shared by every formula and draw of
// Eloss, defined here, in the files that use them, so that the compiler
// works them into each caller: a draw then computes only what it needs, and
// the divisions and square roots of the kinematics overlap with the rest of
// the step instead of waiting behind a call. Every expression is evaluated in
// the order written: several results are relied on to the last bit.
#include <cmath>

#include "eloss/LossRegime.h"
#include "tesrak/Eloss.h"

namespace Tesrak {

inline Eloss::Kinematics Eloss::kinematics(double T) const
{
   const double M = mass;
   Kinematics k;
   k.p = std::sqrt((T + M) * (T + M) - mass_sq);
   k.betagamma = k.p / M;
   k.gamma = std::sqrt(k.betagamma * k.betagamma + 1);
   k.beta = k.betagamma / k.gamma;
   k.beta2 = k.beta * k.beta;
   // Largest energy transfer to a free electron in one collision.
   k.Tmax = (two_me * k.betagamma * k.betagamma) / (2 * k.gamma * me_over_M + 1 + me_over_M_sq);
   return k;
}

inline double Eloss::xi(const Kinematics& k, double dx) const
{
   // Landau scale of the step, MeV (z^2 is in xi_factor).
   return xi_factor / k.beta2 * dx * density;
}

inline double Eloss::density_effect(double betagamma) const
{
   // Sternheimer's parametrisation in X = log10(beta gamma); 4.605... = 2 ln 10.
   const double X = std::log10(betagamma);
   if (!(X >= sternheimer_x0)) return 0; // below x0, or NaN
   const double u = 4.605170185988092 * X - sternheimer_Cbar;
   if (X < sternheimer_x1) return sternheimer_a * std::pow(sternheimer_x1 - X, sternheimer_k) + u;
   return u;
}

inline double Eloss::mean_dEdx(const Kinematics& k, double T_cut) const
{
   // Restricted Bethe formula: transfers above the cut are left out; a zero
   // cut, or one above T_max, gives the full mean. A NaN cut passes through.
   double Tc;
   if (T_cut == 0)
      Tc = k.Tmax;
   else
      Tc = k.Tmax < T_cut ? k.Tmax : T_cut;
   const double b = k.beta, bg = k.betagamma;
   const double L = 0.5 * std::log(two_me * bg * bg * Tc / I_sq) - (Tc / k.Tmax + 1) * (b * 0.5 * b) -
                    density_effect(bg) * 0.5;
   // Below about 1 the logarithmic bracket has left the formula's range of
   // validity (very slow particles); it is held at 1 there.
   const double Lf = 1 > L ? 1 : L;
   return bethe_factor * Lf / (b * (A * b)); // z^2 is in bethe_factor
}

inline double Eloss::mcs_angle(const Kinematics& k, double dx) const
{
   // Highland's width of the plane-projected angle for charge number z,
   // 13.6 MeV z / (beta p) sqrt(s) (1 + 0.038 ln(s z^2 / beta^2)) with the
   // step s in radiation lengths (PDG Review of Particle Physics, "Passage of
   // particles through matter"). z = 1 multiplies by 1: the unit-charge bits.
   const double c = 13.6 * charge / k.beta / k.p;
   const double s = density * dx / X0; // step in radiation lengths
   return (0.038 * std::log(s * (charge * charge) / (k.beta * k.beta)) + 1) * (c * std::sqrt(s));
}

namespace detail {

// One step of a stepping loop at kinetic energy T: what get_mom(T),
// get_dEdx(T, dx, rng) and get_mcs_angle(T, dx) give, bit for bit, from one
// evaluation of the kinematics instead of three.
struct EnergyLossSteps {
   explicit EnergyLossSteps(const Eloss& e, double T) : eloss(e), k(e.kinematics(T)) {}
   double mom() const { return k.p; }
   double dEdx(double dx, TRandom& rng) const { return eloss.draw_loss(k, dx, rng).dEdx; }
   // The same draw with the regime that made it.
   LossDraw draw(double dx, TRandom& rng) const { return eloss.draw_loss(k, dx, rng); }
   double mcs_angle(double dx) const { return eloss.mcs_angle(k, dx); }

   const Eloss& eloss;
   const Eloss::Kinematics k;
};

} // namespace detail

} // namespace Tesrak

#endif
