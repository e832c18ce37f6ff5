#include "fluctuations/SineCosineIntegrals.h"

#include <cmath>
#include <complex>
#include <limits>

namespace Tesrak {
namespace detail {

namespace {

constexpr double kEulerGamma = 0.5772156649015329;
constexpr double kPi = 3.141592653589793;

// Below this the alternating power series is used: its largest term is
// x^4/24 ~ 10 at x = 4, so at most one decimal digit is lost to cancellation,
// while the continued fraction above it needs only a few dozen terms.
constexpr double kSeriesLimit = 4.0;

SineCosineIntegrals series(double x)
{
   // Si = sum_k (-1)^k x^(2k+1) / ((2k+1) (2k+1)!)
   // Cin = sum_k>=1 (-1)^(k+1) x^(2k) / (2k (2k)!)
   double si = x;
   double cin = 0.0;
   // term is x^n / n! carrying the sign both series give it: + + - - + + ...
   double term = x;
   for (int n = 2; n < 60; n += 2) {
      term *= x / n;
      const double cinTerm = term / n;
      term *= -x / (n + 1);
      const double siTerm = term / (n + 1);
      cin += cinTerm;
      si += siTerm;
      if (std::fabs(siTerm) < 1e-17 * std::fabs(si) && std::fabs(cinTerm) < 1e-17 * std::fabs(cin))
         break;
   }
   const double ci = (x > 0.0) ? kEulerGamma + std::log(x) - cin : -std::numeric_limits<double>::infinity();
   return {si, ci, cin};
}

SineCosineIntegrals continuedFraction(double x)
{
   // E1(ix) = -Ci(x) + i (Si(x) - pi/2), and
   // E1(z) = e^{-z} / (z + 1 - 1^2 / (z + 3 - 2^2 / (z + 5 - ...))),
   // which converges quickly for |z| >= 4; evaluated by the modified Lentz method.
   using C = std::complex<double>;
   const double tiny = 1e-300;
   C b(1.0, x);
   C c(1.0 / tiny, 0.0);
   C d = 1.0 / b;
   C h = d;
   for (int k = 1; k < 1000; ++k) {
      const double a = -static_cast<double>(k) * k;
      b += 2.0;
      d = 1.0 / (a * d + b);
      c = b + a / c;
      const C del = c * d;
      h *= del;
      if (std::fabs(del.real() - 1.0) + std::fabs(del.imag()) < 1e-16) break;
   }
   const C e1 = C(std::cos(x), -std::sin(x)) * h;
   const double ci = -e1.real();
   const double si = 0.5 * kPi + e1.imag();
   return {si, ci, kEulerGamma + std::log(x) - ci};
}

} // namespace

SineCosineIntegrals sine_cosine_integrals(double x)
{
   if (x <= kSeriesLimit) return series(x);
   return continuedFraction(x);
}

} // namespace detail
} // namespace Tesrak
