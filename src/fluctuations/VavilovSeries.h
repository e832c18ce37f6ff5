#ifndef TESRAK_SRC_FLUCTUATIONS_VAVILOVSERIES_H
#define TESRAK_SRC_FLUCTUATIONS_VAVILOVSERIES_H

#include <cstddef>
#include <vector>

#include "fluctuations/FourierTransform.h"

namespace Tesrak {
namespace detail {

// The Vavilov characteristic function of lambda, E[exp(i u lambda)] =
// exp(Phi(u) - i u (ln kappa + beta2 + 1 - gamma)), sampled at u_k = k h.
// Phi is linear in beta2, so its two parts are kept apart and one grid of
// sine and cosine integrals (which depends on kappa only) serves every beta2.
struct VavilovFrequencyGrid {
   explicit VavilovFrequencyGrid(double kappa);

   double kappa;
   double period;  // L = 2 pi / h: the density is periodised with this period
   double origin;  // lower end of the period, below all the probability
   double step;    // h
   // log E[exp(i u_k lambda)] = (logModulus0 + beta2 logModulus1)
   //                            + i (phase0 + beta2 phase1),  k = 1..n
   std::vector<double> logModulus0, logModulus1, phase0, phase1;
};

// Density and distribution function of lambda from the trapezoidal rule of
// the Fourier inversion integral on the grid u_k. Because the characteristic
// function is entire, the only errors are the truncation at the last u_k
// (where the modulus is below 1e-17) and aliasing, p(lambda + L), which the
// choice of period makes negligible. The sums are polynomials in
// exp(-i h lambda) and are evaluated by Horner's rule.
class VavilovSeries {
public:
   VavilovSeries(const VavilovFrequencyGrid& grid, double beta2);

   double kappa() const { return fKappa; }
   double beta2() const { return fBeta2; }
   double pdf(double lambda) const;
   double cdf(double lambda) const;
   // Both at once for a set of points (cheaper than separately).
   void evaluate(const double* lambda, int count, double* pdf, double* cdf) const;
   // Both on the whole period at once, at the points origin + j L / n,
   // j = 0..n-1, by one fast Fourier transform of size n. n must exceed
   // twice the number of terms (false is returned otherwise).
   bool evaluateOnPeriod(const FourierTransform& transform, std::vector<double>& lambda, std::vector<double>& pdf,
                         std::vector<double>& cdf) const;
   std::size_t terms() const { return fPdfRe.size(); }
   double period() const { return fPeriod; }

private:
   void evaluateOne(double lambda, double& pdf, double& cdf) const;

   double fKappa, fBeta2;
   double fPeriod, fOrigin, fStep;
   std::vector<double> fPdfRe, fPdfIm;  // psi_k
   std::vector<double> fCdfRe, fCdfIm;  // psi_k / (-i u_k)
   double fCdfAtOrigin = 0.0;           // Re sum psi_k exp(-i u_k origin) / (-i u_k)
};

} // namespace detail
} // namespace Tesrak

#endif
