#include "tesrak/fluctuations/TruncatedLandau.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fluctuations/TruncatedLandauTable.h"
#include "tesrak/fluctuations/Landau.h"

namespace Tesrak {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// 16-point Gauss-Legendre rule on [-1, 1] (nodes and weights of the positive half).
constexpr double kGLx[8] = {0.0950125098376374401853193, 0.2816035507792589132304605, 0.4580167776572273863424194,
                            0.6178762444026437484466718, 0.7554044083550030338951012, 0.8656312023878317438804679,
                            0.9445750230732325760779884, 0.9894009349916499325961542};
constexpr double kGLw[8] = {0.1894506104550684962853967, 0.1826034150449235888667637, 0.1691565193950025381893121,
                            0.1495959888165767320815017, 0.1246289712555338720524763, 0.0951585116824927848099251,
                            0.0622535239386478928628438, 0.0271524594117540948517806};

template <class F>
double gaussLegendre(F f, double a, double b)
{
   const double c = 0.5 * (a + b), h = 0.5 * (b - a);
   double s = 0;
   for (int i = 0; i < 8; ++i) s += kGLw[i] * (f(c - h * kGLx[i]) + f(c + h * kGLx[i]));
   return s * h;
}

// Integral of lambda phi(lambda) from the bottom of the support to lambda,
// split where the integrand changes character: the body in lambda, the
// 1/lambda tail in t = ln lambda (integrand lambda^2 phi, which tends to 1).
constexpr double kBottom = -8.0;   // phi(-8) ~ 1e-640: nothing below
constexpr double kBodyTop = 10.0;  // start of the tail in ln lambda
constexpr double kBodyPanel = 0.5;
constexpr double kTailPanel = 1.0 / 16;
constexpr double kTopT = 34.0;     // ln lambda at the top of the tabulated tail

double bodyIntegrand(double l) { return l * landau_pdf(l); }
double tailIntegrand(double t)
{
   const double l = std::exp(t);
   return l * l * landau_pdf(l);
}

} // namespace

namespace detail {

namespace {
inline void cubicWeights(double s, double w[4]);
} // namespace

// The cumulative integral at the tail's panel boundaries, then the inverse of
// m(L) at every node by Newton's method in t = ln L.
TruncatedLandauTable::TruncatedLandauTable()
{
   double body = 0;
   for (double a = kBottom; a < kBodyTop; a += kBodyPanel) body += gaussLegendre(bodyIntegrand, a, a + kBodyPanel);
   const double t0 = std::log(kBodyTop);
   const int panels = static_cast<int>(std::ceil((kTopT - t0) / kTailPanel));
   std::vector<double> cumulative(panels + 1);
   cumulative[0] = body;
   for (int j = 0; j < panels; ++j) {
      const double a = t0 + j * kTailPanel;
      cumulative[j + 1] = cumulative[j] + gaussLegendre(tailIntegrand, a, a + kTailPanel);
   }
   auto integral = [&](double t) {
      int j = static_cast<int>((t - t0) / kTailPanel);
      j = std::min(std::max(j, 0), panels - 1);
      const double a = t0 + j * kTailPanel;
      return cumulative[j] + gaussLegendre(tailIntegrand, a, t);
   };
   // I(L) - ln L -> c as L -> inf, with I(L) = ln L + c - 2 (ln L + gamma - 1/2) / L + ...
   {
      const double t = kTopT, L = std::exp(t);
      asymptote = integral(t) - t + 2 * (t + 0.5772156649015329 - 0.5) / L;
   }
   y.resize(kNodes);
   double t = kFirstMean - asymptote;
   for (int k = 0; k < kNodes; ++k) {
      const double m = kFirstMean + k * kStep;
      for (int it = 0; it < 50; ++it) {
         const double L = std::exp(t), F = landau_cdf(L), phi = landau_pdf(L);
         const double mean = integral(t) / F;
         // dm/dt = L phi (L - m) / F
         const double dt = (mean - m) / (L * phi * (L - mean) / F);
         t -= dt;
         if (std::fabs(dt) < 1e-14 * std::fabs(t)) break;
      }
      y[k] = t - m;
   }
   // 1 - F(L): from the distribution function while it holds enough digits,
   // then from its expansion 1/L + (ln L + gamma - 1)/L^2 (relative error
   // ln^2 L / L^2, 2e-10 at the switch).
   above.resize(kNodes);
   for (int k = 0; k < kNodes; ++k) {
      const double m = kFirstMean + k * kStep;
      const double L = std::exp(y[k] + m);
      above[k] = L < 1e6 ? 1 - landau_cdf(L) : (1 + (std::log(L) + 0.5772156649015329 - 1) / L) / L;
   }
}

namespace {

// Cubic Lagrange weights on four nodes at position s from the first.
inline void cubicWeights(double s, double w[4])
{
   const double a = s - 1, b = s - 2, c = s - 3;
   const double sixth = 1.0 / 6.0;
   w[0] = -a * b * c * sixth;
   w[1] = s * b * c * 0.5;
   w[2] = -s * a * c * 0.5;
   w[3] = s * a * b * sixth;
}

} // namespace

double TruncatedLandauTable::tailAboveOutside(double mean) const
{
   if (!(mean >= kFirstMean)) return kNaN;
   // Above the last node 1 - F(L) = e^-m H with H constant to 1e-12.
   return std::exp(-mean) * (above[kNodes - 1] * std::exp(kFirstMean + (kNodes - 1) * kStep));
}



double TruncatedLandauTable::lnTruncation(double mean) const
{
   if (!(mean >= kFirstMean)) return kNaN;
   const double x = (mean - kFirstMean) * kInvStep;
   if (!(x < kNodes - 1)) return mean - asymptote;
   int i = static_cast<int>(x) - 1;
   i = std::min(std::max(i, 0), kNodes - 4);
   double w[4];
   cubicWeights(x - i, w);
   return mean + (w[0] * y[i] + w[1] * y[i + 1] + w[2] * y[i + 2] + w[3] * y[i + 3]);
}

} // namespace detail

double truncated_landau_cdf(double lambda, double lambda_max)
{
   if (std::isnan(lambda) || !(lambda_max > kBottom)) return kNaN;
   if (lambda >= lambda_max) return 1.0;
   const double top = landau_cdf(lambda_max);
   if (!(top > 0)) return kNaN;
   return landau_cdf(lambda) / top;
}

double truncated_landau_quantile(double u, double lambda_max)
{
   if (std::isnan(u) || !(lambda_max > kBottom)) return kNaN;
   const double top = landau_cdf(lambda_max);
   if (!(top > 0)) return kNaN;
   const double q = landau_quantile(std::min(std::max(u, 0.0), 1.0) * top);
   return std::min(q, lambda_max);
}

double landau_truncation_for_mean(double mean)
{
   return std::exp(detail::TruncatedLandauTable::instance().lnTruncation(mean));
}

double landau_lambda_max(double kappa, double beta2)
{
   return landau_truncation_for_mean(-(std::log(kappa) + beta2 + 0.422784));
}

} // namespace Tesrak
