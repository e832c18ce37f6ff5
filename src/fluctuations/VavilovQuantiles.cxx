#include "fluctuations/VavilovQuantiles.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fluctuations/FourierTransform.h"
#include "fluctuations/VavilovSeries.h"

namespace Tesrak {
namespace detail {

namespace {

constexpr double kEulerGamma = 0.5772156649015329;

// Cubic Hermite interpolation of the distribution function between grid
// points, with the density as its derivative, inverted by Newton's method
// kept inside the bracket. With at least 16 points per standard deviation
// (and 20 per unit of lambda) its error is below 1e-8.
double invertCell(double y, double x0, double dx, double f0, double f1, double d0, double d1)
{
   d0 *= dx;
   d1 *= dx;
   auto h = [&](double t) {
      const double t2 = t * t, t3 = t2 * t;
      return (2 * t3 - 3 * t2 + 1) * f0 + (t3 - 2 * t2 + t) * d0 + (-2 * t3 + 3 * t2) * f1 + (t3 - t2) * d1;
   };
   auto dh = [&](double t) {
      const double t2 = t * t;
      return (6 * t2 - 6 * t) * (f0 - f1) + (3 * t2 - 4 * t + 1) * d0 + (3 * t2 - 2 * t) * d1;
   };
   double lo = 0, hi = 1;
   double t = (f1 > f0) ? (y - f0) / (f1 - f0) : 0.5;
   for (int it = 0; it < 60; ++it) {
      const double r = h(t) - y;
      if (r > 0) hi = t;
      else lo = t;
      const double slope = dh(t);
      double next = (slope > 0) ? t - r / slope : 0.5 * (lo + hi);
      if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
      if (std::fabs(next - t) < 1e-15) {
         t = next;
         break;
      }
      t = next;
   }
   return x0 + t * dx;
}

} // namespace

namespace {

// Inverts the distribution restricted to [low, high] from the grid (gx, gp,
// gf) over the period, with cells up to `top` <= high (above it no
// probability that matters).
void windowQuantiles(const VavilovSeries& series, const std::vector<double>& gx, const std::vector<double>& gp,
                     const std::vector<double>& gf, double low, double top, double high, const double* u, int count,
                     double* quantiles)
{
   // The grid points inside (low, top), and the two ends computed directly.
   std::vector<double> x, f, p;
   double ends[2] = {low, top}, endP[2], endF[2];
   series.evaluate(ends, 2, endP, endF);
   x.push_back(low);
   p.push_back(endP[0]);
   f.push_back(endF[0]);
   for (std::size_t i = 0; i < gx.size(); ++i) {
      if (gx[i] <= low || gx[i] >= top) continue;
      x.push_back(gx[i]);
      p.push_back(gp[i]);
      f.push_back(gf[i]);
   }
   x.push_back(top);
   p.push_back(endP[1]);
   f.push_back(endF[1]);
   const int cells = static_cast<int>(x.size()) - 1;
   const double fLow = endF[0];
   const double norm = (top == high ? endF[1] : series.cdf(high)) - fLow;
   if (!(norm > 1e-13)) {
      // A window without probability that could matter (a far tail at
      // large kappa; the distribution function is only known to ~1e-16
      // there): filled so that the table stays finite and monotone.
      for (int k = 0; k < count; ++k) quantiles[k] = low + std::min(std::max(u[k], 0.0), 1.0) * (top - low);
      return;
   }
   // Rounding noise of ~1e-16 must not make the table non-monotone.
   double running = 0;
   for (int i = 0; i <= cells; ++i) {
      running = std::max(running, std::min(1.0, (f[i] - fLow) / norm));
      f[i] = running;
      p[i] = std::max(0.0, p[i] / norm);
   }
   if (top == high) f[cells] = 1.0;

   constexpr double kEdge = 1e-13;
   for (int k = 0; k < count; ++k) {
      const double y = std::min(std::max(u[k], kEdge), 1 - kEdge);
      const auto it = std::upper_bound(f.begin(), f.end(), y);
      if (it == f.begin()) {
         quantiles[k] = x.front();
         continue;
      }
      if (it == f.end()) {
         quantiles[k] = x.back();
         continue;
      }
      const int i = (int)(it - f.begin()) - 1;
      quantiles[k] = invertCell(y, x[i], x[i + 1] - x[i], f[i], f[i + 1], p[i], p[i + 1]);
   }
}

} // namespace

VavilovGrid::VavilovGrid(const VavilovSeries& s, FourierTransforms& transforms) : series(s)
{
   const double kappa = series.kappa(), beta2 = series.beta2();
   mean = kEulerGamma - 1 - std::log(kappa) - beta2;
   sigma = std::sqrt((1 - 0.5 * beta2) / kappa);
   const double spacing = std::min(0.05, sigma / 16);
   const auto points = static_cast<std::size_t>(std::ceil(series.period() / spacing));
   series.evaluateOnPeriod(transforms.atLeast(std::max(points, 2 * series.terms() + 2)), gx, gp, gf);
}

void VavilovGrid::restricted(double low, double high, const double* u, int count, double* quantiles) const
{
   // Beyond mean + 20 sigma + 10 even the collision-by-collision upper tail
   // of large kappa holds no probability that could matter.
   const double top = std::min(high, mean + 20 * sigma + 10);
   windowQuantiles(series, gx, gp, gf, low, top, high, u, count, quantiles);
}

void VavilovGrid::window(double low, double high, const double* u, int count, double* quantiles) const
{
   windowQuantiles(series, gx, gp, gf, low, high, high, u, count, quantiles);
}

void restricted_quantiles(const VavilovSeries& series, FourierTransforms& transforms, double low, double high,
                          const double* u, int count, double* quantiles)
{
   VavilovGrid(series, transforms).restricted(low, high, u, count, quantiles);
}

} // namespace detail
} // namespace Tesrak
