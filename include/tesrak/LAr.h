#ifndef TESRAK_LAR_H
#define TESRAK_LAR_H

#include "tesrak/Export.h"

/// @file
/// The recombination call of the detector suite's liquid-argon class.

namespace Tesrak {

/// Liquid-argon properties needed by the track simulation: the recombination
/// of ionisation electrons. Stand-in with the call shape of the detector
/// suite's own class.
class TESRAK_EXPORT LAr {
public:
   /// Stateless; nothing to set.
   LAr() = default;

   /// Fraction of ionisation electrons that escape recombination, from Birks'
   /// law as measured by ICARUS (NIM A 523 (2004) 275):
   ///   R = A / (1 + k (dE/dx) / (rho E)),  A = 0.800, k = 0.0486 (kV/cm)(g/cm^2)/MeV,
   /// with dE/dx in MeV/cm, rho in g/cm^3 and E in kV/cm.
   /// @param dEdx        stopping power in MeV/mm (a NaN passes through as NaN)
   /// @param temperature argon temperature in K, 83.8 (triple point) to 150.7
   ///                    (critical point); sets rho with the density model of
   ///                    Eloss::Density
   /// @param field       drift field in internal units (1 kV/cm = 1e-4), > 0
   /// @param set         parameter set: 1 = ICARUS
   /// @return surviving fraction, dimensionless
   /// @throws std::invalid_argument for a non-positive field, a temperature
   ///         outside the liquid's range or an unknown parameter set
   double recombine_Birks(double dEdx, double temperature, double field, int set) const;
};

} // namespace Tesrak

#endif
