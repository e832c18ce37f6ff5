#ifndef TESRAK_SRC_FLUCTUATIONS_LANDAUQUANTILE_H
#define TESRAK_SRC_FLUCTUATIONS_LANDAUQUANTILE_H

#include <cstdint>
#include <cstring>

#include "fluctuations/LandauTables.h"

// The Landau quantile's table evaluation, inline so that the draw
// (TRandom::Landau) makes no call beyond its uniform.

namespace Tesrak::detail {

// The far lower tail u < 2^-64, the end points and invalid u (Landau.cxx).
double LandauQuantileOutsideTable(double u);

inline double LandauQuantile(double u)
{
   using namespace landau_tables;
   // t = min(u, 1 - u) (a NaN u passes through), and the side as an
   // integer mask: a conditional here would be compiled to a branch, which
   // a random u sends the wrong way half of the time.
   const double v = 1 - u;
   const double t = v < u ? v : u;
   if (!(t >= 0x1p-64)) return LandauQuantileOutsideTable(u); // also u <= 0 and u >= 1
   const std::uint64_t upper = -static_cast<std::uint64_t>(u >= 0.5);
   std::uint64_t bits;
   std::memcpy(&bits, &t, sizeof bits);

   // The piece from the exponent and leading mantissa bits of t; its middle
   // shares them, so d = t - middle is exact.
   constexpr int shift = 52 - kQuantileSubBits;
   const std::int64_t k = static_cast<std::int64_t>(bits >> shift);
   const std::int64_t row = kLowerBase + static_cast<std::int64_t>(upper & std::uint64_t{kUpperBase - kLowerBase}) - k;
   const std::uint64_t midBits = (bits & ~((std::uint64_t{1} << shift) - 1)) | (std::uint64_t{1} << (shift - 1));
   double mid;
   std::memcpy(&mid, &midBits, sizeof mid);
   const double d = t - mid;
   return QuantilePiece(kQuantile[row], d);
}

} // namespace Tesrak::detail

#endif
