#include "eloss/LinearGraph.h"

#include <algorithm>
#include <stdexcept>

namespace Tesrak {

LinearGraph::LinearGraph(std::vector<double> x, std::vector<double> y) : fX(std::move(x)), fY(std::move(y))
{
   if (fX.size() != fY.size() || fX.size() < 2)
      throw std::invalid_argument("LinearGraph: needs at least two points and as many x as y values");
}

double LinearGraph::Eval(double x) const
{
   // Segment [lo, lo + 1] with fX[lo] <= x < fX[lo + 1], clamped to the
   // first and last segments so that values outside extrapolate linearly.
   // A NaN x selects the last segment and gives NaN.
   const auto inner_begin = fX.begin() + 1;
   const auto inner_end = fX.end() - 1;
   const std::size_t lo = static_cast<std::size_t>(std::upper_bound(inner_begin, inner_end, x) - fX.begin()) - 1;
   const double x0 = fX[lo], x1 = fX[lo + 1];
   const double y0 = fY[lo], y1 = fY[lo + 1];
   if (x == x0) return y0;
   if (x == x1) return y1;
   return y0 + (x - x0) * (y1 - y0) / (x1 - x0);
}

} // namespace Tesrak
