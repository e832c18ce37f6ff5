#include "tesrak/LAr.h"

#include <stdexcept>
#include <string>

#include "tesrak/Eloss.h"

namespace Tesrak {

namespace {

struct BirksParameters {
   double A; // recombination at zero dE/dx
   double k; // (kV/cm)(g/cm^2)/MeV
};

constexpr BirksParameters kIcarus{0.800, 0.0486};

} // namespace

double LAr::recombine_Birks(double dEdx, double temperature, double field, int set) const
{
   if (set != 1)
      throw std::invalid_argument("Tesrak::LAr::recombine_Birks: unknown parameter set " + std::to_string(set) +
                                  " (1: ICARUS)");
   if (!(field > 0))
      throw std::invalid_argument("Tesrak::LAr::recombine_Birks: drift field " + std::to_string(field) +
                                  " (internal units, 1 kV/cm = 1e-4) is not positive");
   if (!(temperature >= 83.8 && temperature <= 150.7))
      throw std::invalid_argument("Tesrak::LAr::recombine_Birks: temperature " + std::to_string(temperature) +
                                  " K is outside liquid argon's range, 83.8 K to 150.7 K");
   const BirksParameters& p = kIcarus;
   const double rho = Eloss::Density(temperature) / 6.241509647120417e18; // g/cm^3
   const double field_kV_per_cm = field / 1e-4;
   const double dEdx_MeV_per_cm = dEdx * 10;
   return p.A / (1 + p.k * dEdx_MeV_per_cm / (rho * field_kV_per_cm));
}

} // namespace Tesrak
