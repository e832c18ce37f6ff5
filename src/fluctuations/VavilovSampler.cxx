#include "tesrak/fluctuations/VavilovSampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "fluctuations/FourierTransform.h"
#include "fluctuations/VavilovQuantiles.h"
#include "fluctuations/VavilovSeries.h"

namespace Tesrak {

namespace {

constexpr int kK = VavilovSampler::kKappaNodes;
constexpr int kB = VavilovSampler::kBeta2Nodes;
constexpr int kU = VavilovSampler::uNodes();
constexpr int kSide = kU / 2;
constexpr int kM = VavilovSampler::kPerOctave;
constexpr int kE = VavilovSampler::kOctaves;

// The kappa nodes are uniform in s = ln kappa - c / kappa. For small kappa
// the drop of the upper tail at lambda ~ 1/kappa crosses the window; it moves
// by 1/kappa per unit of ln kappa while its width stays of order one, so the
// nodes must be spaced in ln kappa in proportion to kappa there (spacing
// 0.11 in ln kappa left errors of 1.4e-4 at kappa = 0.025), and uniformly in
// ln kappa, like the Gaussian mean and width, for large kappa.
// All constants are literal so that a sampler built during static
// initialisation elsewhere finds them set.
constexpr double kTailDrop = 0.1;                   // c
constexpr double kLnKappaMin = -4.605170185988091;  // ln 0.01
constexpr double kLnKappaMax = 2.302585092994046;   // ln 10
constexpr double kSMin = kLnKappaMin - kTailDrop / VavilovSampler::kKappaMin;
constexpr double kSMax = kLnKappaMax - kTailDrop / VavilovSampler::kKappaMax;
constexpr double kSStep = (kSMax - kSMin) / (kK - 1);
constexpr double kInvSStep = 1.0 / kSStep;
constexpr double kBeta2Step = 1.0 / (kB - 1);
constexpr double kInvBottom = static_cast<double>(1LL << kE);
constexpr double kBottom = 1.0 / kInvBottom;  // lower end of the lowest octave

// Position t on a uniform grid of n nodes (t already clamped to [0, n-1])
// -> first node of the four-point stencil and the weights of the cubic
// through them. Near the ends the stencil stays inside the grid.
inline int cubicStencil(double t, int n, double w[4])
{
   int i = static_cast<int>(t) - 1;
   i = std::min(std::max(i, 0), n - 4);
   const double x = t - i;
   const double a = x - 1, b = x - 2, c = x - 3;
   const double sixth = 1.0 / 6.0;  // a product: a division here would cost as much as the rest
   w[0] = -a * b * c * sixth;
   w[1] = x * b * c * 0.5;
   w[2] = -x * a * c * 0.5;
   w[3] = x * a * b * sixth;
   return i;
}

} // namespace

double VavilovSampler::kappaNode(int i)
{
   if (i <= 0) return kKappaMin;
   if (i >= kK - 1) return kKappaMax;
   // Solve ln kappa - c / kappa = s by Newton's method in x = ln kappa.
   const double s = kSMin + i * kSStep;
   double x = std::max(s, kLnKappaMin);
   for (int it = 0; it < 100; ++it) {
      const double e = kTailDrop * std::exp(-x);
      const double dx = (x - e - s) / (1 + e);
      x -= dx;
      if (std::fabs(dx) < 1e-15) break;
   }
   return std::exp(x);
}

double VavilovSampler::beta2Node(int j) { return j * kBeta2Step; }

double VavilovSampler::uNode(int k)
{
   const int side = k / kSide, r = k % kSide;
   double v;
   if (r == 0) v = 0;
   else if (r == 1) v = kBottom;
   else {
      const int o = (r - 2) / (kM + 1), j = (r - 2) % (kM + 1);
      v = std::ldexp(1.0 + static_cast<double>(j) / kM, o - kE);
   }
   return side == 0 ? v : 1 - v;
}

VavilovSampler::VavilovSampler()
   : fTable(static_cast<std::size_t>(kK) * kB * kU), fLower(fTable.size()), fUpper(fTable.size()),
     fTails(static_cast<std::size_t>(kK) * kB * 3)
{
   std::vector<double> u(kU);
   for (int k = 0; k < kU; ++k) u[k] = uNode(k);
   detail::FourierTransforms transforms;
   for (int i = 0; i < kK; ++i) {
      // The sine and cosine integrals depend on kappa only.
      const double kappa = kappaNode(i);
      const detail::VavilovFrequencyGrid grid(kappa);
      for (int j = 0; j < kB; ++j) {
         const detail::VavilovSeries series(grid, beta2Node(j));
         const detail::VavilovGrid quantiles(series, transforms);
         const std::size_t at = (static_cast<std::size_t>(i) * kB + j) * kU;
         quantiles.restricted(kLow, kHigh, u.data(), kU, &fTable[at]);
         const double bottom = quantiles.lowest(), top = quantiles.highest();
         quantiles.window(bottom, kLow, u.data(), kU, &fLower[at]);
         quantiles.window(kHigh, top, u.data(), kU, &fUpper[at]);
         // The probabilities of the three windows, from the same series.
         const double ends[4] = {bottom, kLow, kHigh, top};
         double pdf[4], cdf[4];
         series.evaluate(ends, 4, pdf, cdf);
         const double low = std::max(0.0, cdf[1] - cdf[0]), body = cdf[2] - cdf[1];
         const double high = std::max(0.0, cdf[3] - cdf[2]), total = low + body + high;
         double* t = &fTails[(static_cast<std::size_t>(i) * kB + j) * 3];
         t[0] = low / total;
         t[1] = high / total;
         t[2] = total / body;
      }
   }
}

const VavilovSampler& VavilovSampler::instance()
{
   // Built on first use by whichever thread gets there first; never
   // destroyed, so that draws from static destructors still find it.
   static const VavilovSampler& sampler = *new VavilovSampler();
   return sampler;
}

struct VavilovSampler::Stencil {
   int ik, ib;
   double wk[4], wb[4];
};

VavilovSampler::Stencil VavilovSampler::stencil(double kappa, double beta2) const
{
   // Parameters: clamped onto the grid before anything is indexed.
   Stencil s;
   const double k = std::min(std::max(kappa, kKappaMin), kKappaMax);
   double tk = (std::log(k) - kTailDrop / k - kSMin) * kInvSStep;
   tk = std::min(std::max(tk, 0.0), static_cast<double>(kK - 1));
   double tb = std::min(std::max(beta2, 0.0), 1.0) * (kB - 1);
   s.ik = cubicStencil(tk, kK, s.wk);
   s.ib = cubicStencil(tb, kB, s.wb);
   return s;
}

// v is the distance of u from the nearer end of (0, 1), the end given by upperSide.
double VavilovSampler::interpolate(const std::vector<double>& table, const Stencil& s, double v, bool upperSide) const
{
   double wu[4];
   int offset = upperSide ? kSide : 0;
   if (!(v > 0)) v = 0;
   if (v < kBottom) {
      // Below 2^-20: a straight line to the end of the support.
      const double x = v * kInvBottom;
      wu[0] = 1 - x;
      wu[1] = x;
      wu[2] = wu[3] = 0;
   } else {
      // The octave of v from its exponent.
      std::uint64_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      int e = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
      const std::uint64_t mantissa = (bits & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL;
      double f;
      std::memcpy(&f, &mantissa, sizeof f);
      double t = (f - 1.0) * kM;
      if (e > -2) {  // v = 0.5 exactly: the top of the last octave
         e = -2;
         t = kM;
      }
      offset += 2 + (e + kE) * (kM + 1) + cubicStencil(t, kM + 1, wu);
   }

   const double* column = &table[(static_cast<std::size_t>(s.ik) * kB + s.ib) * kU + offset];
   double q = 0;
   for (int a = 0; a < 4; ++a) {
      for (int b = 0; b < 4; ++b) {
         const double* c = column + (a * kB + b) * kU;
         q += s.wk[a] * s.wb[b] * (wu[0] * c[0] + wu[1] * c[1] + wu[2] * c[2] + wu[3] * c[3]);
      }
   }
   return q;
}

double VavilovSampler::quantile(double u, double kappa, double beta2) const
{
   if (std::isnan(u) || std::isnan(kappa) || std::isnan(beta2)) return std::numeric_limits<double>::quiet_NaN();
   const Stencil s = stencil(kappa, beta2);
   const bool upper = !(u < 0.5);
   const double q = interpolate(fTable, s, upper ? 1.0 - u : u, upper);
   return std::min(std::max(q, kLow), kHigh);
}

namespace {

// Sum over the 4 x 4 parameter stencil of the three tail numbers of each node.
inline void tailNumbers(const std::vector<double>& tails, int ik, int ib, const double* wk, const double* wb,
                        double out[3])
{
   out[0] = out[1] = out[2] = 0;
   for (int a = 0; a < 4; ++a) {
      for (int b = 0; b < 4; ++b) {
         const double w = wk[a] * wb[b];
         const double* t = &tails[(static_cast<std::size_t>(ik + a) * kB + ib + b) * 3];
         out[0] += w * t[0];
         out[1] += w * t[1];
         out[2] += w * t[2];
      }
   }
   out[0] = std::max(out[0], 0.0);
   out[1] = std::max(out[1], 0.0);
}

} // namespace

double VavilovSampler::full_quantile(double u, double kappa, double beta2) const
{
   if (std::isnan(u) || std::isnan(kappa) || std::isnan(beta2)) return std::numeric_limits<double>::quiet_NaN();
   const Stencil s = stencil(kappa, beta2);
   double t[3];
   tailNumbers(fTails, s.ik, s.ib, s.wk, s.wb, t);
   u = std::min(std::max(u, 0.0), 1.0);
   const double above = 1.0 - u;  // exact for u >= 1/2, where it matters
   if (above < t[1]) {
      // Upper tail: its own quantile at 1 - above / p_hi.
      const double v = above / t[1];
      const bool upperSide = v < 0.5;
      const double q = interpolate(fUpper, s, upperSide ? v : 1.0 - v, upperSide);
      return std::max(q, kHigh);
   }
   if (u < t[0]) {
      const double v = u / t[0];
      const bool upperSide = !(v < 0.5);
      const double q = interpolate(fLower, s, upperSide ? 1.0 - v : v, upperSide);
      return std::min(q, kLow);
   }
   const double r = std::min((u - t[0]) * t[2], 1.0);
   const bool upper = !(r < 0.5);
   const double q = interpolate(fTable, s, upper ? 1.0 - r : r, upper);
   return std::min(std::max(q, kLow), kHigh);
}

double VavilovSampler::lower_tail_probability(double kappa, double beta2) const
{
   if (std::isnan(kappa) || std::isnan(beta2)) return std::numeric_limits<double>::quiet_NaN();
   const Stencil s = stencil(kappa, beta2);
   double t[3];
   tailNumbers(fTails, s.ik, s.ib, s.wk, s.wb, t);
   return t[0];
}

double VavilovSampler::upper_tail_probability(double kappa, double beta2) const
{
   if (std::isnan(kappa) || std::isnan(beta2)) return std::numeric_limits<double>::quiet_NaN();
   const Stencil s = stencil(kappa, beta2);
   double t[3];
   tailNumbers(fTails, s.ik, s.ib, s.wk, s.wb, t);
   return t[1];
}

} // namespace Tesrak
