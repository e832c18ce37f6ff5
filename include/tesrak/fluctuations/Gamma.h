#ifndef TESRAK_FLUCTUATIONS_GAMMA_H
#define TESRAK_FLUCTUATIONS_GAMMA_H

#include "TRandom.h"
#include "tesrak/Export.h"

/// @file
/// Gamma-distributed draws (the Gauss regime of the energy-loss sampling).

namespace Tesrak {

/// One draw from the Gamma distribution of the given shape and scale (mean
/// shape * scale, variance shape * scale^2) by Marsaglia and Tsang's method
/// (ACM TOMS 26 (2000) 363), from rng's normal and uniform draws; shapes
/// below 1 through Gamma(shape + 1) U^(1/shape). A variable number of draws
/// (about 1.05 normals and 1 uniform per call for shape >= 1). NaN unless
/// shape > 0 and scale > 0. Throws nothing.
/// @param shape shape k, dimensionless
/// @param scale scale theta, in the unit of the result
/// @param rng   the generator drawn from
/// @return one draw, in the unit of scale
TESRAK_EXPORT double gamma_draw(double shape, double scale, TRandom& rng);

} // namespace Tesrak

#endif
