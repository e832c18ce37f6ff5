#include "random/NormalTail.h"

#include <cmath>

namespace Tesrak::detail {

double NormalUpperQuantile(double p)
{
   constexpr double kSqrt2Pi = 2.5066282746310005024;
   constexpr double kInvSqrt2 = 0.70710678118654752440;
   // From P(X > x) ~ exp(-x^2/2) / (x sqrt(2 pi)): x^2 = L - ln x^2 with
   // L = -2 ln(p sqrt(2 pi)), good to 0.3 % at p = 0.01 and better beyond.
   const double L = -2 * std::log(p * kSqrt2Pi);
   double x = std::sqrt(L - std::log(L));
   // Newton's method on h(x) = ln(P(X > x) / p), which is concave: after the
   // first step the iterates approach the root from one side. The ratio
   // inside the logarithm keeps h free of cancellation near the root.
   for (int it = 0; it < 20; ++it) {
      const double tail = 0.5 * std::erfc(x * kInvSqrt2);
      const double density = std::exp(-0.5 * x * x) / kSqrt2Pi;
      const double step = std::log(tail / p) * (tail / density);
      x += step;
      if (std::fabs(step) <= 1e-15 * x) break;
   }
   return x;
}

} // namespace Tesrak::detail
