#ifndef TESRAK_FLUCTUATIONS_LANDAU_H
#define TESRAK_FLUCTUATIONS_LANDAU_H

#include "tesrak/Export.h"

namespace Tesrak {

// The standard Landau distribution of the variable lambda (location 0,
// scale 1; mode near -0.22278):
//   phi(lambda) = (1/pi) * Integral_0^inf exp(-u ln u - lambda u) sin(pi u) du.
TESRAK_EXPORT double landau_pdf(double lambda);
TESRAK_EXPORT double landau_cdf(double lambda);
// Inverse of landau_cdf for u in (0, 1).
TESRAK_EXPORT double landau_quantile(double u);

} // namespace Tesrak

#endif
