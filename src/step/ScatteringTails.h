#ifndef TESRAK_SRC_STEP_SCATTERINGTAILS_H
#define TESRAK_SRC_STEP_SCATTERINGTAILS_H

// Multiple scattering with its single-scattering tail: a mixed algorithm
// (Fernandez-Varea et al., NIM B 73 (1993) 447) on the screened Rutherford
// cross section of argon in its small-angle form. Per unit path, the number
// of scatters through more than theta is (Bethe, Phys. Rev. 89 (1953) 1256,
// eqs. 2-3 and 22; Wentzel's screening)
//   N(> theta) = chi_c^2 / (theta^2 + chi_a^2),
//   chi_c^2   = 4 pi N_A r_e^2 m_e^2 c^4 (Z (Z + 1) / A) rho z^2 / (beta p)^2,
// Z (Z + 1) counting the atomic electrons as Bethe does, and Moliere's
// screening angle (Z. Naturforsch. 3a (1948) 78; Bethe eq. 23)
//   chi_a^2 = chi_0^2 (1.13 + 3.76 (alpha Z z / beta)^2),
//   chi_0   = hbar / (p 0.885 a_0 Z^(-1/3)).
// The collisions are split at the angle theta_c where hard ones come once per
// kHardMeanFreePath on average: theta_c^2 + chi_a^2 = chi_c^2 lambda_h. The
// soft ones, below theta_c, are many and small: their sum is Gaussian with
// the variance of the cross section below theta_c, per plane
//   sigma^2 / s = chi_c^2 / 2 [ln((theta_c^2 + chi_a^2) / chi_a^2) + chi_a^2 / (theta_c^2 + chi_a^2) - 1],
// drawn as the cumulative Highland step draws its Gaussian (Scattering.h).
// The hard ones are drawn one by one, a Poisson process in the path (an
// exponential number of mean free paths to the next), each at its point of
// the step (lateral offset (1 - u) s theta), with the spin factor
// 1 - beta^2 sin^2(theta/2) of a spin-1/2 particle (none for spin 0, nor for
// the deuteron's spin 1, whose factor differs from 1 by as little at the
// angles of multiple scattering), and for electrons Mott's
// to first order in alpha Z, + pi alpha Z beta sin(theta/2) (1 - sin(theta/2))
// (McKinley and Feshbach, Phys. Rev. 74 (1948) 1759), by rejection.
// Both parts are rates per unit path at the step's energy: steps of any
// length compose to the same path distribution.
#include <cmath>

#include "ArgonConstants.h"
#include "Inlining.h"
#include "random/ZigguratNormal.h"
#include "step/Scattering.h"
#include "step/StepState.h"

namespace Tesrak {
namespace stepping {

constexpr double kPi = 3.141592653589793;

// Mean path between two hard scatters, mm: short enough that a path of a
// centimetre has several (its soft part then Gaussian to far better than
// the tails need), long enough that most steps draw none.
constexpr double kHardMeanFreePath = 5.0;

// The material's constants of the cross section, with the particle's charge
// number and whether it is an electron.
struct SingleScattering {
   double chi_c2_per_mm; // chi_c^2 per mm times (beta p / z)^2, MeV^2 / mm
   double chi_0p2;       // (chi_0 p)^2, MeV^2
   double alpha_Z2;      // (alpha Z)^2
   double spin_half;     // 1 for a particle of spin 1/2, 0 otherwise
   double mott;          // pi alpha Z for electrons, 0 otherwise
};

// The constants of argon (Z, molar mass in g/mol, density in g/cm^3) for a
// particle of the given spin (in units of hbar).
inline SingleScattering single_scattering(double Z, double molar_mass, double density, double spin, bool electron)
{
   constexpr double kKme = 0.307075 * argon::kElectronMassPdg; // 4 pi N_A r_e^2 m_e^2 c^4, MeV^2 cm^2 / mol (PDG 34.1)
   constexpr double kHbarC = 197.3269804e-13;     // MeV cm (CODATA 2018)
   constexpr double kBohrRadius = 0.529177210903e-8; // cm (CODATA 2018)
   constexpr double kAlpha = 1 / 137.035999084;
   const double chi0p = kHbarC / (0.885 * kBohrRadius * std::cbrt(1 / Z));
   // per cm of path; per mm one tenth
   return {kKme * Z * (Z + 1) / molar_mass * density / 10, chi0p * chi0p, (kAlpha * Z) * (kAlpha * Z),
           spin == 0.5 ? 1.0 : 0.0, electron ? kPi * kAlpha * Z : 0.0};
}

// Draws the hard scatters of one step into d: its path is the mean number
// mu of proposals, each kept with the spin factor over its largest value.
TESRAK_ALWAYS_INLINE void add_hard_scatters(Deflection& d, PathWidth& w, double s, double mu, double cut2,
                                            double chi_a2, double beta, const SingleScattering& c, TRandom& rng)
{
   if (w.hard_left < 0) w.hard_left = -std::log(rng.Rndm());
   double at = 0; // proposals of the step before the next
   while (at + w.hard_left <= mu) {
      at += w.hard_left;
      w.hard_left = -std::log(rng.Rndm());
      const double theta2 = cut2 / rng.Rndm() - chi_a2; // N(> theta) / N(> theta_c) uniform
      const double phi = 2 * kPi * rng.Rndm();
      const double keep = rng.Rndm() * (1 + 0.25 * c.mott * beta);
      // The small-angle form ends at pi; beyond it a scatter is dropped.
      if (!(theta2 < kPi * kPi)) continue;
      const double theta = std::sqrt(theta2);
      const double h = std::sin(0.5 * theta);
      if (!(keep < 1 - c.spin_half * beta * beta * h * h + c.mott * beta * h * (1 - h))) continue;
      const double t1 = theta * std::cos(phi), t2 = theta * std::sin(phi);
      const double lever = (1 - at / mu) * s; // the rest of the step
      d.offset1 += lever * t1;
      d.offset2 += lever * t2;
      d.angle1 += t1;
      d.angle2 += t2;
   }
   w.hard_left -= mu - at;
}

// A step of s mm at momentum p and velocity beta of a particle of charge
// number z: the Gaussian of the soft collisions, four ziggurat draws as the
// cumulative Highland step, then the hard scatters.
TESRAK_ALWAYS_INLINE Deflection screened_rutherford(PathWidth& w, const SingleScattering& c, double s, double p,
                                                    double beta, double z, TRandom& rng)
{
   const double g1 = detail::ZigguratNormal(rng);
   const double g2 = detail::ZigguratNormal(rng);
   const double g3 = detail::ZigguratNormal(rng);
   const double g4 = detail::ZigguratNormal(rng);
   const double bp = beta * p;
   if (!(bp > 0)) return {0, 0, 0, 0}; // a step to rest, after which nothing is recorded
   const double chi_c2 = c.chi_c2_per_mm * z * z / (bp * bp);
   const double chi_a2 = c.chi_0p2 / (p * p) * (1.13 + 3.76 * c.alpha_Z2 * z * z / (beta * beta));
   // theta_c^2 + chi_a^2; where all collisions together came less often than
   // once per free path, every one is hard.
   const double cut2 = std::fmax(chi_c2 * kHardMeanFreePath, chi_a2);
   const double rate = chi_c2 / cut2; // hard scatters per mm
   const double soft2 = 0.5 * chi_c2 * (std::log(cut2 / chi_a2) + chi_a2 / cut2 - 1);
   const double theta0 = std::sqrt(soft2 * s);
   const double st = s * theta0;
   Deflection d{st * (g1 * kInvSqrt12 + 0.5 * g2), st * (g3 * kInvSqrt12 + 0.5 * g4), g2 * theta0, g4 * theta0};
   add_hard_scatters(d, w, s, s * rate * (1 + 0.25 * c.mott * beta), cut2, chi_a2, beta, c, rng);
   return d;
}

} // namespace stepping
} // namespace Tesrak

#endif
