// Closed-form energy loss and scattering of a unit-charge particle in liquid
// argon (PDG Review of Particle Physics, "Passage of particles through
// matter"). Every expression is evaluated in the order written: several
// results are relied on to the last bit. The leading constant factors
// (two_me, xi_factor, ...) are formed once at construction, in the same
// order, so they round as the written expression does.
#include <cmath>

#include "tesrak/Eloss.h"

namespace Tesrak {

Eloss::Kinematics Eloss::kinematics(double T) const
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

double Eloss::xi(const Kinematics& k, double dx) const
{
   // Landau scale of the step, MeV.
   return xi_factor / k.beta2 * dx * density;
}

double Eloss::get_density_effect(double betagamma) const
{
   // Sternheimer's parametrisation in X = log10(beta gamma); 4.605... = 2 ln 10.
   const double X = std::log10(betagamma);
   if (!(X >= sternheimer_x0)) return 0; // below x0, or NaN
   const double u = 4.605170185988092 * X - sternheimer_Cbar;
   if (X < sternheimer_x1) return sternheimer_a * std::pow(sternheimer_x1 - X, sternheimer_k) + u;
   return u;
}

double Eloss::get_kepa(double T, double dx) const
{
   const Kinematics k = kinematics(T);
   return xi(k, dx) / k.Tmax;
}

double Eloss::mean_dEdx(const Kinematics& k, double T_cut) const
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
                    get_density_effect(bg) * 0.5;
   // Below about 1 the logarithmic bracket has left the formula's range of
   // validity (very slow particles); it is held at 1 there.
   const double Lf = 1 > L ? 1 : L;
   return bethe_factor * Lf / (b * (A * b));
}

double Eloss::get_mean_dEdx(double T, double T_cut) const { return mean_dEdx(kinematics(T), T_cut); }

double Eloss::get_MPV_dEdx(double T, double dx) const
{
   // Landau-Vavilov-Bichsel most probable loss of a step; 0.2 is Bichsel's j.
   const Kinematics k = kinematics(T);
   const double b = k.beta, bg = k.betagamma;
   const double x = xi_factor / b / b * density * dx;
   const double r = std::log(two_me * bg * bg / I) + std::log(x / I) + 0.2 - b * b - get_density_effect(bg);
   return x * r / dx;
}

double Eloss::get_mcs_angle(double T, double dx) const
{
   // Highland's width of the plane-projected angle, unit charge.
   const Kinematics k = kinematics(T);
   const double c = 13.6 / k.beta / k.p;
   const double s = density * dx / X0; // step in radiation lengths
   return (0.038 * std::log(s / (k.beta * k.beta)) + 1) * (c * std::sqrt(s));
}

} // namespace Tesrak
