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

VavilovSampler::VavilovSampler() : fTable(static_cast<std::size_t>(kK) * kB * kU)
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
         detail::restricted_quantiles(series, transforms, kLow, kHigh, u.data(), kU,
                                      &fTable[(static_cast<std::size_t>(i) * kB + j) * kU]);
      }
   }
}

const VavilovSampler& VavilovSampler::instance()
{
   static const VavilovSampler sampler;
   return sampler;
}

double VavilovSampler::quantile(double u, double kappa, double beta2) const
{
   if (std::isnan(u) || std::isnan(kappa) || std::isnan(beta2)) return std::numeric_limits<double>::quiet_NaN();

   // Parameters: clamped onto the grid before anything is indexed.
   const double k = std::min(std::max(kappa, kKappaMin), kKappaMax);
   double tk = (std::log(k) - kTailDrop / k - kSMin) * kInvSStep;
   tk = std::min(std::max(tk, 0.0), static_cast<double>(kK - 1));
   double tb = std::min(std::max(beta2, 0.0), 1.0) * (kB - 1);
   double wk[4], wb[4], wu[4];
   const int ik = cubicStencil(tk, kK, wk);
   const int ib = cubicStencil(tb, kB, wb);

   // u: distance v from the nearer end, then its octave from the exponent.
   int offset = 0;
   double v = u;
   if (!(u < 0.5)) {
      offset = kSide;
      v = 1.0 - u;
   }
   if (!(v > 0)) v = 0;
   if (v < kBottom) {
      // Below 2^-20: a straight line to the end of the support.
      const double x = v * kInvBottom;
      wu[0] = 1 - x;
      wu[1] = x;
      wu[2] = wu[3] = 0;
   } else {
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

   const double* column = &fTable[(static_cast<std::size_t>(ik) * kB + ib) * kU + offset];
   double q = 0;
   for (int a = 0; a < 4; ++a) {
      for (int b = 0; b < 4; ++b) {
         const double* c = column + (a * kB + b) * kU;
         q += wk[a] * wb[b] * (wu[0] * c[0] + wu[1] * c[1] + wu[2] * c[2] + wu[3] * c[3]);
      }
   }
   return std::min(std::max(q, kLow), kHigh);
}

} // namespace Tesrak
