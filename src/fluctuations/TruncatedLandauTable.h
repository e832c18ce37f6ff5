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
   static constexpr double kStep = 1.0 / 32;
   static constexpr double kInvStep = 32.0;
   static constexpr int kNodes = 945;  // up to m = 32

   // Built on first use by whichever thread gets there first; never
   // destroyed, so that draws from static destructors still find it.
   static const TruncatedLandauTable& instance()
   {
      static const TruncatedLandauTable& table = *new TruncatedLandauTable();
      return table;
   }

   // ln L for a truncated mean: NaN below kFirstMean or for NaN; above the
   // last node m - asymptote.
   double lnTruncation(double mean) const;

   // 1 - F(L) for the L of a truncated mean, the probability the cut
   // removes: what a draw needs, at the cost of a few multiply-adds (no exp,
   // no landau_cdf). Cubic interpolation of 1 - F itself, which falls like
   // e^-m: relative error below 3e-8 (moves the cut by as much). NaN below
   // kFirstMean.
   double tailAbove(double mean) const
   {
      const double x = (mean - kFirstMean) * kInvStep;
      if (!(x >= 0 && x < kNodes - 1)) return tailAboveOutside(mean);
      int i = static_cast<int>(x) - 1;
      i = i < 0 ? 0 : (i > kNodes - 4 ? kNodes - 4 : i);
      const double s = x - i, a = s - 1, b = s - 2, c = s - 3;
      const double sixth = 1.0 / 6.0;
      const double* q = above.data() + i;
      return (-a * b * c * sixth * q[0] + s * b * c * 0.5 * q[1]) + (-s * a * c * 0.5 * q[2] + s * a * b * sixth * q[3]);
   }

   // An upper bound of tailAbove(mean) from one look-up, for a draw to tell
   // cheaply that its uniform lies below the cut (as it does but for a
   // percent or so): 1 - F(L) falls as the mean grows, so its value at the
   // node below the mean bounds it (with room for the interpolation's 3e-8).
   // 1, no bound, outside the nodes or for NaN.
   double tailAboveBound(double mean) const
   {
      const double x = (mean - kFirstMean) * kInvStep;
      if (!(x >= 0 && x < kNodes - 1)) return 1.0;
      return above[static_cast<std::size_t>(x)] * (1 + 1e-6);
   }

   // lim (Integral_-inf^L lambda phi - ln L) as L -> inf.
   double asymptote = 0;

private:
   TruncatedLandauTable();
   double tailAboveOutside(double mean) const;
   std::vector<double> y;
   std::vector<double> above;  // 1 - F(L) at the nodes
};

} // namespace detail
} // namespace Tesrak

#endif
