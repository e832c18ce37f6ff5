#ifndef TESRAK_SRC_FLUCTUATIONS_VAVILOVQUANTILES_H
#define TESRAK_SRC_FLUCTUATIONS_VAVILOVQUANTILES_H

namespace Tesrak {
namespace detail {

class VavilovSeries;
class FourierTransforms;

// Quantiles of the distribution of `series` restricted to [low, high], at
// the probabilities u[0..count). u = 0 and u = 1 give the ends of the
// numerical support (where the restricted distribution function leaves 0 or
// reaches 1 to within 1e-13). The transforms that give the distribution
// function on a grid are taken from `transforms`, so that many calls share them.
void restricted_quantiles(const VavilovSeries& series, FourierTransforms& transforms, double low, double high,
                          const double* u, int count, double* quantiles);

} // namespace detail
} // namespace Tesrak

#endif
