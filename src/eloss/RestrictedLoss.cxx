// The hard collisions' delta rays and the soft collisions' loss: the
// closed-form integrals of the cross sections of eloss/RestrictedLoss.h.
#include "eloss/RestrictedLoss.h"

#include <cmath>

#include "ArgonConstants.h"
#include "tesrak/fluctuations/Gamma.h"

namespace Tesrak {
namespace detail {

namespace {

constexpr double kElectronMass = argon::kElectronMassPdg;
constexpr double kLn2 = 0.6931471805599453;

// Moller's ((g-1)/g)^2 and (2g-1)/g^2.
struct MollerTerms {
   double a, c;
   explicit MollerTerms(double gamma) :
      a(((gamma - 1) / gamma) * ((gamma - 1) / gamma)), c((2 * gamma - 1) / (gamma * gamma))
   {
   }
};

} // namespace

double DeltaRays::per_mm(const CollisionKinematics& k) const
{
   if (!(cut < k.Tmax)) return 0;
   if (spin == DeltaRaySpin::Moller) {
      const MollerTerms m(k.gamma);
      const double e = cut / k.T;
      const double integral = m.a * (0.5 - e) + 1 / e - 1 / (1 - e) - m.c * std::log((1 - e) / e);
      return C / (k.beta2 * k.T) * integral;
   }
   const double Tc = cut, Tm = k.Tmax;
   double n = (1 / Tc - 1 / Tm) - k.beta2 / Tm * std::log(Tm / Tc);
   if (spin == DeltaRaySpin::Half) n += (Tm - Tc) / (2 * k.E * k.E);
   return C / k.beta2 * n;
}

double DeltaRays::energy_per_mm(const CollisionKinematics& k) const
{
   if (!(cut < k.Tmax)) return 0;
   if (spin == DeltaRaySpin::Moller) {
      const MollerTerms m(k.gamma);
      const double e = cut / k.T;
      const double l1 = std::log(1 - e);
      const double integral = m.a * (0.25 - e * e) / 2 + std::log(1 / (2 * e)) + 2 - kLn2 - 1 / (1 - e) - l1 -
                              m.c * (kLn2 + l1);
      return C / k.beta2 * integral;
   }
   const double Tc = cut, Tm = k.Tmax;
   double w = std::log(Tm / Tc) - k.beta2 * (Tm - Tc) / Tm;
   if (spin == DeltaRaySpin::Half) w += (Tm * Tm - Tc * Tc) / (4 * k.E * k.E);
   return C / k.beta2 * w;
}

double DeltaRays::soft_variance_per_mm(const CollisionKinematics& k) const
{
   if (spin == DeltaRaySpin::Moller) {
      const MollerTerms m(k.gamma);
      const double e = cut < k.Tmax ? cut / k.T : 0.5;
      const double l1 = std::log(1 - e);
      const double integral = m.a * e * e * e / 3 + e + (1 / (1 - e) - 1 + 2 * l1 + e) + m.c * (l1 + e);
      return C * k.T / k.beta2 * integral;
   }
   const double Tc = cut < k.Tmax ? cut : k.Tmax, Tm = k.Tmax;
   double v = Tc - k.beta2 * Tc * Tc / (2 * Tm);
   if (spin == DeltaRaySpin::Half) v += Tc * Tc * Tc / (6 * k.E * k.E);
   return C / k.beta2 * v;
}

double DeltaRays::draw_energy(const CollisionKinematics& k, TRandom& rng) const
{
   // 1/T^2 by inversion, the rest of the cross section by rejection against
   // its largest value.
   if (spin == DeltaRaySpin::Moller) {
      const MollerTerms m(k.gamma);
      const double ec = cut / k.T;
      const double gmax = m.a / 4 + 2 - m.c; // at eps = 1/2, the bracket times eps^2 being largest at an end
      for (;;) {
         const double e = ec * 0.5 / (0.5 - rng.Rndm() * (0.5 - ec));
         const double r = e / (1 - e);
         const double g = m.a * e * e + 1 + r * r - m.c * r;
         if (rng.Rndm() * gmax <= g) return e * k.T;
      }
   }
   const double Tc = cut, Tm = k.Tmax;
   const double half = spin == DeltaRaySpin::Half ? 1 / (2 * k.E * k.E) : 0;
   const double fmax = 1 + half * Tm * Tm;
   for (;;) {
      const double T = Tc * Tm / (Tm - rng.Rndm() * (Tm - Tc));
      const double f = 1 - k.beta2 * T / Tm + half * T * T;
      if (rng.Rndm() * fmax <= f) return T;
   }
}

double delta_ray_cos_theta(double Te, double E, double p)
{
   const double pe = std::sqrt(Te * (Te + 2 * kElectronMass));
   const double c = Te * (E + kElectronMass) / (pe * p);
   return c < 1 ? c : 1.0;
}

double draw_soft_loss(double mean, double variance, TRandom& rng)
{
   if (!(mean > 0) || !(variance > 0)) return mean > 0 ? mean : 0.0;
   return gamma_draw(mean * mean / variance, variance / mean, rng);
}

} // namespace detail
} // namespace Tesrak
