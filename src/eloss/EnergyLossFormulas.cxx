// Closed-form energy loss and scattering of a particle of charge number z in
// liquid argon (PDG Review of Particle Physics, "Passage of particles through
// matter"), on the kinematics and the Bethe mean of
// eloss/EnergyLossKinematics.h. Every expression is evaluated in the order
// written: several results are relied on to the last bit. The leading
// constant factors (two_me, xi_factor, ...) are formed once at construction,
// in the same order, so they round as the written expression does.
#include <cmath>

#include "eloss/EnergyLossKinematics.h"

namespace Tesrak {

double Eloss::get_density_effect(double betagamma) const { return density_effect(betagamma); }

double Eloss::get_kepa(double T, double dx) const
{
   const Kinematics k = kinematics(T);
   return xi(k, dx) / k.Tmax;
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

double Eloss::get_mcs_angle(double T, double dx) const { return mcs_angle(kinematics(T), dx); }

} // namespace Tesrak
