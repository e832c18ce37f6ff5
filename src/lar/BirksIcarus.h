#ifndef TESRAK_SRC_LAR_BIRKSICARUS_H
#define TESRAK_SRC_LAR_BIRKSICARUS_H

// Birks' law with ICARUS's constants (NIM A 523 (2004) 275) at one
// temperature and drift field, as LAr::recombine_Birks evaluates it: the
// density and the field are worked out once, so that a stepping loop pays
// only for the part that depends on dE/dx. No check of the arguments here.
#include "tesrak/Eloss.h"
#include "tesrak/Units.h"

namespace Tesrak {
namespace detail {

class BirksIcarus {
public:
   static constexpr double kA = 0.800;  // recombination at zero dE/dx
   static constexpr double kK = 0.0486; // (kV/cm)(g/cm^2)/MeV

   // temperature in K, field in internal units (1 kV/cm = 1e-4).
   BirksIcarus(double temperature, double field)
   {
      const double rho = Eloss::Density(temperature) / units::g_per_cm3;
      const double field_kV_per_cm = field / units::kV_per_cm;
      fDensityField = rho * field_kV_per_cm;
   }

   // dE/dx in MeV/mm.
   double operator()(double dEdx) const
   {
      const double dEdx_MeV_per_cm = dEdx * 10;
      return kA / (1 + kK * dEdx_MeV_per_cm / fDensityField);
   }

private:
   double fDensityField; // g/cm^3 times kV/cm
};

} // namespace detail
} // namespace Tesrak

#endif
