#ifndef TESRAK_SRC_FLUCTUATIONS_SINECOSINEINTEGRALS_H
#define TESRAK_SRC_FLUCTUATIONS_SINECOSINEINTEGRALS_H

namespace Tesrak {
namespace detail {

// Si(x) = Integral_0^x sin t / t dt, Ci(x) = gamma + ln x - Cin(x) and
// Cin(x) = Integral_0^x (1 - cos t) / t dt, for x >= 0.
//
// Cin is returned separately because the Vavilov characteristic function
// needs gamma + ln x - Ci(x), which near x = 0 is a difference of two large
// logarithms; taking it from its own series keeps it accurate there.
struct SineCosineIntegrals {
   double si;
   double ci;  // -inf at x = 0
   double cin;
};

SineCosineIntegrals sine_cosine_integrals(double x);

} // namespace detail
} // namespace Tesrak

#endif
