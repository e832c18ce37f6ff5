#include "fluctuations/VavilovSeries.h"

#include <algorithm>
#include <cmath>

#include "fluctuations/FourierTransform.h"
#include "fluctuations/SineCosineIntegrals.h"

namespace Tesrak {
namespace detail {

namespace {

constexpr double kEulerGamma = 0.5772156649015329;
constexpr double kTwoPi = 6.283185307179586;

// Lower end of the period. Below it there is no probability for any kappa of
// the range: the lower tail falls off faster than exponentially, and even at
// kappa = 10, beta2 = 1 (mean -3.7, sigma 0.22) lambda = -8 lies 19 sigma away.
constexpr double kOrigin = -8.0;

// The period must exceed the reach of the upper tail, which for small kappa
// extends to several times 1/kappa (a few collisions near T_max): at
// kappa = 0.01 the probability above origin + period = 392 is ~1e-13. The
// constant keeps the end of the period above lambda = 40 for large kappa.
double periodFor(double kappa) { return 50.0 + 3.5 / kappa; }

// The modulus of the characteristic function decays like exp(-pi u / 2)
// u^{kappa beta2}; terms below exp(-40) ~ 4e-18 cannot change a result.
constexpr double kLogModulusCut = -40.0;

} // namespace

VavilovFrequencyGrid::VavilovFrequencyGrid(double kappa_)
   : kappa(kappa_), period(periodFor(kappa_)), origin(kOrigin), step(kTwoPi / period)
{
   const double shift = std::log(kappa) + 1.0 - kEulerGamma;
   // beta2 = 1 decays slowest (the Cin part of Re Phi grows like kappa ln a),
   // so it decides where the grid ends.
   for (int k = 1;; ++k) {
      const double u = k * step;
      const double a = u / kappa;
      const SineCosineIntegrals s = sine_cosine_integrals(a);
      const double re0 = kappa * (1.0 - std::cos(a) - a * s.si);
      const double re1 = kappa * s.cin;
      logModulus0.push_back(re0);
      logModulus1.push_back(re1);
      phase0.push_back(kappa * (a - std::sin(a) - a * s.cin) - u * shift);
      phase1.push_back(-kappa * s.si);
      if (re0 + re1 < kLogModulusCut && re0 < kLogModulusCut) break;
   }
}

VavilovSeries::VavilovSeries(const VavilovFrequencyGrid& grid, double beta2)
   : fKappa(grid.kappa), fBeta2(beta2), fPeriod(grid.period), fOrigin(grid.origin), fStep(grid.step)
{
   const std::size_t n = grid.logModulus0.size();
   fPdfRe.resize(n);
   fPdfIm.resize(n);
   fCdfRe.resize(n);
   fCdfIm.resize(n);
   double atOrigin = 0.0;
   for (std::size_t i = 0; i < n; ++i) {
      const double u = (i + 1) * fStep;
      const double modulus = std::exp(grid.logModulus0[i] + beta2 * grid.logModulus1[i]);
      const double phase = grid.phase0[i] + beta2 * grid.phase1[i];
      const double re = modulus * std::cos(phase);
      const double im = modulus * std::sin(phase);
      fPdfRe[i] = re;
      fPdfIm[i] = im;
      // psi / (-i u) = i psi / u
      fCdfRe[i] = -im / u;
      fCdfIm[i] = re / u;
      // Re[(i psi / u) exp(-i u origin)]
      const double c = std::cos(u * fOrigin), s = std::sin(u * fOrigin);
      atOrigin += fCdfRe[i] * c + fCdfIm[i] * s;
   }
   fCdfAtOrigin = atOrigin;
}

void VavilovSeries::evaluateOne(double lambda, double& pdf, double& cdf) const
{
   // Outside the period there is no probability; the series would repeat.
   if (!(lambda >= fOrigin)) {
      pdf = 0.0;
      cdf = 0.0;
      if (std::isnan(lambda)) pdf = cdf = lambda;
      return;
   }
   if (lambda >= fOrigin + fPeriod) {
      pdf = 0.0;
      cdf = 1.0;
      return;
   }
   const double zr = std::cos(fStep * lambda), zi = -std::sin(fStep * lambda);
   double pr = 0.0, pi = 0.0, cr = 0.0, ci = 0.0;
   for (std::size_t i = fPdfRe.size(); i-- > 0;) {
      const double npr = pr * zr - pi * zi + fPdfRe[i];
      const double npi = pr * zi + pi * zr + fPdfIm[i];
      const double ncr = cr * zr - ci * zi + fCdfRe[i];
      const double nci = cr * zi + ci * zr + fCdfIm[i];
      pr = npr;
      pi = npi;
      cr = ncr;
      ci = nci;
   }
   // the sums start at z^1
   const double sp = pr * zr - pi * zi;
   const double sc = cr * zr - ci * zi;
   pdf = (1.0 + 2.0 * sp) / fPeriod;
   cdf = ((lambda - fOrigin) + 2.0 * (sc - fCdfAtOrigin)) / fPeriod;
}

void VavilovSeries::evaluate(const double* lambda, int count, double* pdf, double* cdf) const
{
   // Four points per pass: Horner's rule is one long dependency chain, and
   // independent chains side by side keep the arithmetic units busy.
   int j = 0;
   const std::size_t n = fPdfRe.size();
   for (; j + 4 <= count; j += 4) {
      const double lo = std::min(std::min(lambda[j], lambda[j + 1]), std::min(lambda[j + 2], lambda[j + 3]));
      const double hi = std::max(std::max(lambda[j], lambda[j + 1]), std::max(lambda[j + 2], lambda[j + 3]));
      if (!(lo >= fOrigin && hi < fOrigin + fPeriod)) {
         for (int q = 0; q < 4; ++q) evaluateOne(lambda[j + q], pdf[j + q], cdf[j + q]);
         continue;
      }
      double zr[4], zi[4], pr[4] = {}, pi[4] = {}, cr[4] = {}, ci[4] = {};
      for (int q = 0; q < 4; ++q) {
         zr[q] = std::cos(fStep * lambda[j + q]);
         zi[q] = -std::sin(fStep * lambda[j + q]);
      }
      for (std::size_t i = n; i-- > 0;) {
         const double ar = fPdfRe[i], ai = fPdfIm[i], br = fCdfRe[i], bi = fCdfIm[i];
         for (int q = 0; q < 4; ++q) {
            const double npr = pr[q] * zr[q] - pi[q] * zi[q] + ar;
            const double npi = pr[q] * zi[q] + pi[q] * zr[q] + ai;
            const double ncr = cr[q] * zr[q] - ci[q] * zi[q] + br;
            const double nci = cr[q] * zi[q] + ci[q] * zr[q] + bi;
            pr[q] = npr;
            pi[q] = npi;
            cr[q] = ncr;
            ci[q] = nci;
         }
      }
      for (int q = 0; q < 4; ++q) {
         const double sp = pr[q] * zr[q] - pi[q] * zi[q];
         const double sc = cr[q] * zr[q] - ci[q] * zi[q];
         pdf[j + q] = (1.0 + 2.0 * sp) / fPeriod;
         cdf[j + q] = ((lambda[j + q] - fOrigin) + 2.0 * (sc - fCdfAtOrigin)) / fPeriod;
      }
   }
   for (; j < count; ++j) evaluateOne(lambda[j], pdf[j], cdf[j]);
}

bool VavilovSeries::evaluateOnPeriod(const FourierTransform& transform, std::vector<double>& lambda,
                                     std::vector<double>& pdf, std::vector<double>& cdf) const
{
   const std::size_t terms = fPdfRe.size(), n = transform.size();
   if (n < 2 * terms + 2) return false;
   // With lambda_j = origin + j L / n and u_k = 2 pi k / L, the sums
   // Re sum_k b_k exp(-2 pi i j k / n), b_k = coefficient exp(-i u_k origin),
   // are transforms of the Hermitian sequences b_k / 2, conj(b_k) / 2 at
   // n - k, which are real; the density's goes in as the real part and the
   // distribution function's as the imaginary part of one transform.
   std::vector<double> re(n, 0.0), im(n, 0.0);
   for (std::size_t i = 0; i < terms; ++i) {
      const double u = (i + 1) * fStep;
      const double c = std::cos(u * fOrigin), s = -std::sin(u * fOrigin);
      const double br = 0.5 * (fPdfRe[i] * c - fPdfIm[i] * s), bi = 0.5 * (fPdfRe[i] * s + fPdfIm[i] * c);
      const double dr = 0.5 * (fCdfRe[i] * c - fCdfIm[i] * s), di = 0.5 * (fCdfRe[i] * s + fCdfIm[i] * c);
      re[i + 1] = br - di;
      im[i + 1] = bi + dr;
      re[n - 1 - i] = br + di;
      im[n - 1 - i] = dr - bi;
   }
   transform(re, im);
   lambda.resize(n);
   pdf.resize(n);
   cdf.resize(n);
   const double spacing = fPeriod / n;
   for (std::size_t j = 0; j < n; ++j) {
      lambda[j] = fOrigin + j * spacing;
      pdf[j] = (1.0 + 2.0 * re[j]) / fPeriod;
      cdf[j] = (j * spacing + 2.0 * (im[j] - fCdfAtOrigin)) / fPeriod;
   }
   return true;
}

double VavilovSeries::pdf(double lambda) const
{
   double p, c;
   evaluateOne(lambda, p, c);
   return p;
}

double VavilovSeries::cdf(double lambda) const
{
   double p, c;
   evaluateOne(lambda, p, c);
   return c;
}

} // namespace detail
} // namespace Tesrak
