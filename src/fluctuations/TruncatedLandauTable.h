#ifndef TESRAK_SRC_FLUCTUATIONS_TRUNCATEDLANDAUTABLE_H
#define TESRAK_SRC_FLUCTUATIONS_TRUNCATEDLANDAUTABLE_H

#include <vector>

namespace Tesrak {
namespace detail {

// ln L - m at equally spaced truncated means m, where m(L) is the mean of
// the Landau distribution truncated at L. Computed once (under a millisecond)
// from landau_pdf and landau_cdf by Gauss-Legendre quadrature and Newton's
// method; interpolated by cubic Lagrange polynomials.
class TruncatedLandauTable {
public:
   static constexpr double kFirstMean = 2.5;
   static constexpr double kStep = 1.0 / 16;
   static constexpr double kInvStep = 16.0;
   static constexpr int kNodes = 473;  // up to m = 32

   static const TruncatedLandauTable& instance();

   // ln L for a truncated mean: NaN below kFirstMean or for NaN; above the
   // last node m - asymptote.
   double lnTruncation(double mean) const;

   // lim (Integral_-inf^L lambda phi - ln L) as L -> inf.
   double asymptote = 0;

private:
   TruncatedLandauTable();
   std::vector<double> y;
};

} // namespace detail
} // namespace Tesrak

#endif
