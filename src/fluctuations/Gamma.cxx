#include "tesrak/fluctuations/Gamma.h"

#include <cmath>
#include <limits>

#include "TRandom.h"

namespace Tesrak {

double gamma_draw(double shape, double scale, TRandom& rng)
{
   if (!(shape > 0) || !(scale > 0) || std::isinf(shape) || std::isinf(scale))
      return std::numeric_limits<double>::quiet_NaN();
   const double a = shape < 1 ? shape + 1 : shape;
   const double d = a - 1.0 / 3.0, c = 1.0 / std::sqrt(9 * d);
   double v;
   for (;;) {
      double x;
      do {
         x = rng.Gaus(0, 1);
         v = 1 + c * x;
      } while (v <= 0);
      v = v * v * v;
      const double u = rng.Rndm();
      const double x2 = x * x;
      // The squeeze accepts ~98 % without a logarithm.
      if (u < 1 - 0.0331 * x2 * x2) break;
      if (std::log(u) < 0.5 * x2 + d * (1 - v + std::log(v))) break;
   }
   double g = d * v * scale;
   if (shape < 1) g *= std::pow(rng.Rndm(), 1 / shape);
   return g;
}

} // namespace Tesrak
