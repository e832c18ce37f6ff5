#ifndef TESRAK_SRC_ELOSS_RESTRICTEDLOSS_H
#define TESRAK_SRC_ELOSS_RESTRICTEDLOSS_H

// Collisions with the argon's electrons split at a cut T_cut on the energy
// handed over: the hard ones, above the cut, produce delta rays drawn one by
// one from the free-electron cross section; the soft ones, below it, a loss
// whose mean is the restricted stopping power and whose variance is that of
// the same cross section below the cut.
//
// The cross sections, with C = K/2 (Z/A) rho z^2 (MeV/mm, K = 4 pi N_A r_e^2
// m_e c^2) and T the energy of the knocked-on electron:
//  - spin 0 (PDG Review of Particle Physics, "Passage of particles through
//    matter", the delta-ray spectrum d^2N/dT dx):
//      d^2N/dT dx = C / beta^2 (1 - beta^2 T / T_max) / T^2;
//  - spin 1/2 adds the term T^2 / (2 E^2) inside the bracket, E the total
//    energy of the particle (Geant4 Physics Reference Manual, "Delta-ray
//    production" by heavy charged particles, after Rossi);
//  - an electron on an electron, Moller's cross section (Geant4 Physics
//    Reference Manual, "Moller scattering"), with eps = T / T_p of the
//    primary's kinetic energy T_p, eps at most 1/2 (the faster of the two
//    outgoing electrons is the primary):
//      d^2N/dT dx = C / (beta^2 T_p^2) [((g-1)/g)^2 + 1/eps^2 + 1/(1-eps)^2
//                                       - (2g-1)/g^2 / (eps (1-eps))].
// Every integral below is that of these expressions, worked out in closed
// form.
#include "TRandom.h"

namespace Tesrak {
namespace detail {

// Which cross section a particle's hard collisions follow.
enum class DeltaRaySpin : unsigned char { Zero, Half, Moller };

// The kinematics of one step's collisions: the particle's kinetic and total
// energy, beta^2, Lorentz factor and the largest transfer T_max (T_p / 2 for
// an electron), MeV.
struct CollisionKinematics {
   double T, E, beta2, gamma, Tmax;
};

// The collisions of a particle of one species in argon.
struct DeltaRays {
   DeltaRaySpin spin;
   double C;    // K/2 (Z/A) rho z^2, MeV/mm
   double cut;  // T_cut, MeV

   // Mean number of delta rays above the cut per mm (0 when the cut is at or
   // above T_max).
   double per_mm(const CollisionKinematics& k) const;
   // Mean energy carried by delta rays above the cut per mm, MeV/mm.
   double energy_per_mm(const CollisionKinematics& k) const;
   // Variance of the loss to the collisions below the cut per mm, MeV^2/mm:
   // the integral of T^2 d^2N/dT dx from 0 to min(cut, T_max).
   double soft_variance_per_mm(const CollisionKinematics& k) const;
   // One delta ray's kinetic energy, MeV, from the cross section between
   // the cut and T_max (the cut below T_max).
   double draw_energy(const CollisionKinematics& k, TRandom& rng) const;
};

// Cosine of the angle between the primary's direction and a delta ray of
// kinetic energy Te knocked on by a particle of total energy E and momentum
// p (two-body kinematics on a free electron at rest, PDG "Passage of
// particles through matter": cos theta = (Te / p_e) (E + m_e) / p), held to
// at most 1 against rounding.
double delta_ray_cos_theta(double Te, double E, double p);

// A draw of the soft collisions' loss of a step: a Gamma distribution of the
// given mean (MeV) and variance (MeV^2). The Gamma distribution is the one
// of these moments that never goes negative, and its convolution with
// itself at the same scale is again one: two half steps draw what one
// whole step does, so the loss's distribution over a length does not
// depend on the step.
double draw_soft_loss(double mean, double variance, TRandom& rng);

} // namespace detail
} // namespace Tesrak

#endif
