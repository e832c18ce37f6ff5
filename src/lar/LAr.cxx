#include "tesrak/LAr.h"

#include <stdexcept>
#include <string>

#include "lar/BirksIcarus.h"

namespace Tesrak {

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
   return detail::BirksIcarus(temperature, field)(dEdx);
}

} // namespace Tesrak
