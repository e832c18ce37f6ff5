#ifndef TESRAK_SRC_FLUCTUATIONS_VAVILOVQUANTILES_H
#define TESRAK_SRC_FLUCTUATIONS_VAVILOVQUANTILES_H

#include <vector>

namespace Tesrak {
namespace detail {

class VavilovSeries;
class FourierTransforms;

// The density and distribution function of `series` on a grid over its whole
// period (one fast Fourier transform), inverted window by window.
class VavilovGrid {
public:
   VavilovGrid(const VavilovSeries& series, FourierTransforms& transforms);
   // Quantiles of the distribution restricted to [low, high], as
   // restricted_quantiles below.
   void restricted(double low, double high, const double* u, int count, double* quantiles) const;
   // The same for a window of the support reaching to high with no shortcut
   // (the tails: high may lie far out, at the end of the period).
   void window(double low, double high, const double* u, int count, double* quantiles) const;
   // The grid's first and last points: the ends of the numerical support.
   double lowest() const { return gx.front(); }
   double highest() const { return gx.back(); }

private:
   const VavilovSeries& series;
   double mean, sigma;
   std::vector<double> gx, gp, gf;
};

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
