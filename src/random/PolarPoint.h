#ifndef TESRAK_SRC_RANDOM_POLARPOINT_H
#define TESRAK_SRC_RANDOM_POLARPOINT_H

#include <cmath>

#include "TRandom.h"

namespace Tesrak {
namespace detail {

// Marsaglia's polar method: a point (v1, v2) uniform in the unit disc and
// f = sqrt(-2 ln s / s), s = v1^2 + v2^2, so that v1 f and v2 f are two
// independent standard normal variates. The callers multiply in their own
// order, which fixes the bits of their results.
inline void polar_point(TRandom& rng, double& v1, double& v2, double& f)
{
   double s;
   do {
      v1 = 2.0 * rng.Rndm() - 1.0;
      v2 = 2.0 * rng.Rndm() - 1.0;
      s = v1 * v1 + v2 * v2;
   } while (s >= 1.0 || s == 0.0);
   f = std::sqrt(-2.0 * std::log(s) / s);
}

} // namespace detail
} // namespace Tesrak

#endif
