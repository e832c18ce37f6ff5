#include "tesrak/fluctuations/Vavilov.h"

#include <cmath>
#include <limits>
#include <memory>

#include "fluctuations/VavilovSeries.h"

namespace Tesrak {

namespace {

constexpr double kKappaMin = 0.01, kKappaMax = 10.0;
constexpr double kLow = -5.0, kHigh = 40.0;

// Parameters computed from a track a rounding error outside the range are
// taken at its end rather than refused.
bool normaliseParameters(double& kappa, double& beta2)
{
   constexpr double hair = 1e-9;
   if (!(kappa >= kKappaMin * (1.0 - hair) && kappa <= kKappaMax * (1.0 + hair))) return false;
   if (!(beta2 >= -hair && beta2 <= 1.0 + hair)) return false;
   kappa = std::fmin(std::fmax(kappa, kKappaMin), kKappaMax);
   beta2 = std::fmin(std::fmax(beta2, 0.0), 1.0);
   return true;
}

// The series of the last parameters asked for on this thread; the grid of
// sine and cosine integrals is kept as long as kappa does not change.
const detail::VavilovSeries& seriesFor(double kappa, double beta2)
{
   thread_local std::unique_ptr<detail::VavilovFrequencyGrid> grid;
   thread_local std::unique_ptr<detail::VavilovSeries> series;
   if (!grid || grid->kappa != kappa) {
      grid = std::make_unique<detail::VavilovFrequencyGrid>(kappa);
      series.reset();
   }
   if (!series || series->beta2() != beta2) series = std::make_unique<detail::VavilovSeries>(*grid, beta2);
   return *series;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

double vavilov_pdf(double lambda, double kappa, double beta2)
{
   if (std::isnan(lambda) || !normaliseParameters(kappa, beta2)) return kNaN;
   // Rounding leaves a few 1e-17 of noise where the density vanishes.
   return std::fmax(seriesFor(kappa, beta2).pdf(lambda), 0.0);
}

double vavilov_cdf(double lambda, double kappa, double beta2)
{
   if (std::isnan(lambda) || !normaliseParameters(kappa, beta2)) return kNaN;
   return std::fmin(std::fmax(seriesFor(kappa, beta2).cdf(lambda), 0.0), 1.0);
}

double vavilov_restricted_cdf(double lambda, double kappa, double beta2)
{
   if (std::isnan(lambda) || !normaliseParameters(kappa, beta2)) return kNaN;
   if (lambda <= kLow) return 0.0;
   if (lambda >= kHigh) return 1.0;
   const detail::VavilovSeries& s = seriesFor(kappa, beta2);
   const double lo = s.cdf(kLow);
   const double r = (s.cdf(lambda) - lo) / (s.cdf(kHigh) - lo);
   return std::fmin(std::fmax(r, 0.0), 1.0);
}

} // namespace Tesrak
