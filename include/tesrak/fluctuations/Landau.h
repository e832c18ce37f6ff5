#ifndef TESRAK_FLUCTUATIONS_LANDAU_H
#define TESRAK_FLUCTUATIONS_LANDAU_H

#include "tesrak/Export.h"

/// @file
/// The standard Landau distribution: density, distribution function, quantile.

namespace Tesrak {

/// The standard Landau distribution of the dimensionless variable lambda
/// (location 0, scale 1; mode near -0.22278, median near 1.3558):
///   phi(lambda) = (1/pi) * Integral_0^inf exp(-u ln u - lambda u) sin(pi u) du.
/// The density phi(lambda); 0 below lambda ~ -7.7, where it underflows.
/// All three functions are dimensionless and throw nothing.
/// @param lambda Landau's variable, dimensionless
/// @return phi(lambda)
TESRAK_EXPORT double landau_pdf(double lambda);
/// F(lambda) = Integral_-inf^lambda phi; 1 - F ~ 1/lambda for large lambda.
/// @param lambda Landau's variable, dimensionless
/// @return probability in [0, 1]
TESRAK_EXPORT double landau_cdf(double lambda);
/// Inverse of landau_cdf for u in (0, 1): -inf at 0, +inf at 1, NaN outside [0, 1].
/// @param u probability
/// @return lambda
TESRAK_EXPORT double landau_quantile(double u);

} // namespace Tesrak

#endif
