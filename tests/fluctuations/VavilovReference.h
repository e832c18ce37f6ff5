#ifndef TESRAK_TESTS_FLUCTUATIONS_VAVILOVREFERENCE_H
#define TESRAK_TESTS_FLUCTUATIONS_VAVILOVREFERENCE_H

// A second, independent computation of the Vavilov distribution for the
// tests. It shares nothing with the library's method: the characteristic
// function is integrated from its definition over the single-collision
// spectrum (no sine or cosine integrals), the inversion integral is done by
// Gauss-Legendre panels in the frequency (no periodisation), and the
// distribution function comes from the Gil-Pelaez formula
//   F(lambda) = 1/2 - (1/pi) Integral_0^inf Im[psi(u) e^{-i u lambda}] / u du
// rather than from a term-by-term antiderivative. Sums are in long double.

#include <cmath>
#include <complex>
#include <vector>

namespace vavilov_reference {

constexpr double kEulerGamma = 0.5772156649015329;
constexpr long double kPi = 3.141592653589793238462643383279502884L;

struct GaussLegendre {
   std::vector<long double> x, w;  // on [0, 1]
   explicit GaussLegendre(int n)
   {
      for (int i = 0; i < n; ++i) {
         long double z = std::cos(kPi * (i + 0.75L) / (n + 0.5L));
         long double dp = 0;
         for (int it = 0; it < 100; ++it) {
            long double p0 = 1, p1 = z;
            for (int k = 2; k <= n; ++k) {
               const long double p2 = ((2 * k - 1) * z * p1 - (k - 1) * p0) / k;
               p0 = p1;
               p1 = p2;
            }
            dp = n * (z * p1 - p0) / (z * z - 1);
            const long double dz = p1 / dp;
            z -= dz;
            if (std::fabs(dz) < 1e-19L) break;
         }
         x.push_back((1 - z) / 2);
         w.push_back(1 / ((1 - z * z) * dp * dp));  // 2/((1-z^2) P_n'^2), halved for [0, 1]
      }
   }
};

inline const GaussLegendre& rule()
{
   static const GaussLegendre g(16);
   return g;
}

// (cos t - 1, sin t - t) without the cancellation of small t.
inline void expMinusLinear(double t, long double& re, long double& im)
{
   const double h = std::sin(0.5 * t);
   re = -2.0L * h * h;
   if (std::fabs(t) < 0.5) {
      const long double t2 = (long double)t * t;
      long double term = -(long double)t * t2 / 6, sum = 0;
      for (int k = 1; k < 10; ++k) {
         sum += term;
         term *= -t2 / ((2 * k + 2) * (2 * k + 3));
      }
      im = sum;
   } else {
      im = std::sin(t) - (long double)t;
   }
}

// log E[exp(i u lambda)], from
//   Phi(u) = kappa Integral_0^1 (e^{i a x} - 1 - i a x)(1/x^2 - beta2/x) dx,
// a = u / kappa, shifted to Landau's variable.
inline std::complex<long double> logCharacteristic(long double u, double kappa, double beta2)
{
   const long double a = u / kappa;
   const int panels = std::max(2, (int)std::ceil((double)a / 4));
   const GaussLegendre& g = rule();
   long double re = 0, im = 0;
   for (int p = 0; p < panels; ++p) {
      for (std::size_t i = 0; i < g.x.size(); ++i) {
         const long double x = (p + g.x[i]) / panels;
         long double cr, ci;
         expMinusLinear((double)(a * x), cr, ci);
         const long double weight = g.w[i] / panels * (1 / (x * x) - beta2 / x);
         re += cr * weight;
         im += ci * weight;
      }
   }
   const long double shift = std::log(kappa) + beta2 + 1 - kEulerGamma;
   return {kappa * re, kappa * im - u * shift};
}

// The characteristic function on Gauss-Legendre nodes in u, panel width 0.2
// (for lambda in [-5, 40] the phase turns by at most ~ 50 u, two turns a
// panel), up to where its modulus is below 1e-18.
struct Inversion {
   std::vector<long double> u, w;
   std::vector<std::complex<long double>> psi;

   Inversion(double kappa, double beta2)
   {
      const GaussLegendre& g = rule();
      // psi varies on the scale u ~ kappa near the origin (it is a function
      // of u / kappa there): narrower panels until u = 0.2.
      const long double fine = std::min(0.2L, 4.0L * kappa);
      for (long double lo = 0;;) {
         const long double width = lo < 0.2L ? fine : 0.2L;
         long double largest = 0;
         for (std::size_t i = 0; i < g.x.size(); ++i) {
            const long double uu = lo + g.x[i] * width;
            const std::complex<long double> v = std::exp(logCharacteristic(uu, kappa, beta2));
            u.push_back(uu);
            w.push_back(g.w[i] * width);
            psi.push_back(v);
            largest = std::max(largest, std::abs(v));
         }
         lo += width;
         if (largest < 1e-18L) break;
      }
   }

   long double pdf(double lambda) const
   {
      long double s = 0;
      for (std::size_t i = 0; i < u.size(); ++i)
         s += w[i] * (psi[i] * std::polar(1.0L, -u[i] * lambda)).real();
      return s / kPi;
   }

   long double cdf(double lambda) const
   {
      long double s = 0;
      for (std::size_t i = 0; i < u.size(); ++i)
         s += w[i] * (psi[i] * std::polar(1.0L, -u[i] * lambda)).imag() / u[i];
      return 0.5L - s / kPi;
   }
};

// The standard Landau density,
//   phi(lambda) = (1/pi) Integral_0^inf exp(-u ln u - lambda u) sin(pi u) du,
// by Gauss-Legendre panels of width 0.25 up to where the integrand is
// below 1e-25 of its largest value.
inline long double landauPdf(double lambda)
{
   const GaussLegendre& g = rule();
   long double s = 0, peak = 0;
   for (int p = 0; p < 4000; ++p) {
      long double largest = 0;
      for (std::size_t i = 0; i < g.x.size(); ++i) {
         const long double u = (p + g.x[i]) * 0.25L;
         const long double e = std::exp(-u * std::log(u) - lambda * u);
         s += g.w[i] * 0.25L * e * std::sin(kPi * u);
         largest = std::max(largest, e);
      }
      peak = std::max(peak, largest);
      if (largest < 1e-25L * peak && p > 8) break;
   }
   return s / kPi;
}

} // namespace vavilov_reference

#endif
