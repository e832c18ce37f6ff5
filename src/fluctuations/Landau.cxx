#include "tesrak/fluctuations/Landau.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "fluctuations/LandauQuantile.h"
#include "fluctuations/LandauTables.h"

// The three functions evaluate the piecewise polynomials that
// generate_LandauTables.cxx fits to the Landau integral (see there for the
// mathematics). Everything here is a table lookup, a Horner evaluation and,
// outside the body of the distribution, an exp or a log.

namespace Tesrak {

namespace {

using namespace landau_tables;

constexpr double kInvSqrt2Pi = 0.39894228040143267794;
constexpr double kTwoPi = 6.283185307179586476925;
constexpr double kEulerGamma = 0.57721566490153286061;

template <int N>
inline double Horner(const double (&c)[N], double d)
{
   double s = c[N - 1];
   for (int j = N - 2; j >= 0; --j) s = s * d + c[j];
   return s;
}

// For a positive normal x in the binade [2^e, 2^(e+1)) split in 2^SubBits
// equal pieces: e, the piece within the binade, and x minus the middle of
// the piece. The middle shares the exponent and leading mantissa bits of x,
// so the difference is exact.
template <int SubBits>
inline int BinadePiece(double x, int& exponent, double& d)
{
   std::uint64_t bits;
   std::memcpy(&bits, &x, sizeof bits);
   exponent = static_cast<int>(bits >> 52) - 1023;
   constexpr std::uint64_t low = (std::uint64_t{1} << (52 - SubBits)) - 1;
   const std::uint64_t midBits = (bits & ~low) | (std::uint64_t{1} << (51 - SubBits));
   double mid;
   std::memcpy(&mid, &midBits, sizeof mid);
   d = x - mid;
   return static_cast<int>((bits >> (52 - SubBits)) & ((std::uint64_t{1} << SubBits) - 1));
}

// Uniform pieces of width step from start; the caller guarantees x is inside.
template <int Pieces>
inline int UniformPiece(double x, double start, double step, double& d)
{
   int i = static_cast<int>((x - start) / step);
   i = i < 0 ? 0 : (i >= Pieces ? Pieces - 1 : i);
   d = x - (start + (i + 0.5) * step);
   return i;
}

// u < 2^-64, never reached by a 32-bit uniform: the quantile is smooth in
// w = ln(-ln u), which keeps the table small down to the subnormals.
double QuantileFarLowerTail(double u)
{
   const double w = std::log(-std::log(u));
   double d;
   const int i = UniformPiece<kDeepPieces>(w, kDeepW0, kDeepStep, d);
   return Horner(kQuantileDeep[i], d);
}

} // namespace

// Outside the table: the far lower tail, the end points and invalid u.
double detail::LandauQuantileOutsideTable(double u)
{
   if (u > 0 && u < 0x1p-64) return QuantileFarLowerTail(u);
   if (u == 0) return -std::numeric_limits<double>::infinity();
   if (u == 1) return std::numeric_limits<double>::infinity();
   return std::numeric_limits<double>::quiet_NaN();
}

double landau_quantile(double u) { return detail::LandauQuantile(u); }

double landau_pdf(double lambda)
{
   double d;
   if (lambda < kMidStart) {
      if (lambda < kLowStart) return 0; // below 1e-350: zero in double precision
      const int i = UniformPiece<kLowPieces>(lambda, kLowStart, kLowStep, d);
      const double s = std::exp(-(lambda + 1));
      return Horner(kPdfLow[i], d) * (std::exp(-0.5 * (lambda + 1) - s) * kInvSqrt2Pi);
   }
   if (lambda < kMidStart + kMidPieces * kMidStep) {
      const int i = UniformPiece<kMidPieces>(lambda, kMidStart, kMidStep, d);
      return Horner(kPdfMid[i], d);
   }
   if (lambda < kHighEnd) {
      int e;
      const int s = BinadePiece<kHighSubBits>(lambda, e, d);
      return Horner(kPdfHigh[(e - kHighFirstExponent) * kHighSub + s], d) / (lambda * lambda);
   }
   if (lambda <= std::numeric_limits<double>::max()) {
      // phi = 1/lambda^2 + 2 (ln lambda + gamma - 3/2) / lambda^3 + O(ln^2 lambda / lambda^4),
      // from the Laplace transform of sin(pi u) exp(-u ln u) near u = 0.
      const double x = 1 / lambda;
      return x * x * (1 + 2 * (std::log(lambda) + kEulerGamma - 1.5) * x);
   }
   return lambda > 0 ? 0 : lambda; // +inf or NaN
}

double landau_cdf(double lambda)
{
   double d;
   if (lambda < kMidStart) {
      if (lambda < kLowStart) return 0;
      const int i = UniformPiece<kLowPieces>(lambda, kLowStart, kLowStep, d);
      const double s = std::exp(-(lambda + 1));
      return Horner(kCdfLow[i], d) * std::exp(-s) / std::sqrt(kTwoPi * s);
   }
   if (lambda < kMidStart + kMidPieces * kMidStep) {
      const int i = UniformPiece<kMidPieces>(lambda, kMidStart, kMidStep, d);
      return Horner(kCdfMid[i], d);
   }
   if (lambda < kHighEnd) {
      int e;
      const int s = BinadePiece<kHighSubBits>(lambda, e, d);
      return 1 - Horner(kCdfHigh[(e - kHighFirstExponent) * kHighSub + s], d) / lambda;
   }
   if (lambda <= std::numeric_limits<double>::max()) {
      // 1 - F = 1/lambda + (ln lambda + gamma - 1) / lambda^2 + O(ln^2 lambda / lambda^3).
      const double x = 1 / lambda;
      return 1 - x * (1 + (std::log(lambda) + kEulerGamma - 1) * x);
   }
   return lambda > 0 ? 1 : lambda;
}

} // namespace Tesrak
