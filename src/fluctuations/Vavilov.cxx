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
// sine and cosine integrals is kept as long as kappa does not change. The
// cache ends with its thread; a call after that on the same thread (from a
// static destructor at exit) evaluates without it, from a series of its own.
struct SeriesCache {
   std::unique_ptr<detail::VavilovFrequencyGrid> grid;
   std::unique_ptr<detail::VavilovSeries> series;
   bool* alive;
   explicit SeriesCache(bool* flag) : alive(flag) { *alive = true; }
   ~SeriesCache() { *alive = false; }
   SeriesCache(const SeriesCache&) = delete;
   SeriesCache& operator=(const SeriesCache&) = delete;
};

template <class F>
double withSeries(double kappa, double beta2, F f)
{
   // A trivially destructible flag outlives the cache on its thread.
   thread_local bool alive = false, made = false;
   if (made && !alive) {
      const detail::VavilovFrequencyGrid grid(kappa);
      return f(detail::VavilovSeries(grid, beta2));
   }
   thread_local SeriesCache cache(&alive);
   made = true;
   if (!cache.grid || cache.grid->kappa != kappa) {
      cache.grid = std::make_unique<detail::VavilovFrequencyGrid>(kappa);
      cache.series.reset();
   }
   if (!cache.series || cache.series->beta2() != beta2)
      cache.series = std::make_unique<detail::VavilovSeries>(*cache.grid, beta2);
   return f(*cache.series);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

double vavilov_pdf(double lambda, double kappa, double beta2)
{
   if (std::isnan(lambda) || !normaliseParameters(kappa, beta2)) return kNaN;
   // Rounding leaves a few 1e-17 of noise where the density vanishes.
   return std::fmax(withSeries(kappa, beta2, [&](const detail::VavilovSeries& s) { return s.pdf(lambda); }), 0.0);
}

double vavilov_cdf(double lambda, double kappa, double beta2)
{
   if (std::isnan(lambda) || !normaliseParameters(kappa, beta2)) return kNaN;
   const double F = withSeries(kappa, beta2, [&](const detail::VavilovSeries& s) { return s.cdf(lambda); });
   return std::fmin(std::fmax(F, 0.0), 1.0);
}

double vavilov_restricted_cdf(double lambda, double kappa, double beta2)
{
   if (std::isnan(lambda) || !normaliseParameters(kappa, beta2)) return kNaN;
   if (lambda <= kLow) return 0.0;
   if (lambda >= kHigh) return 1.0;
   const double r = withSeries(kappa, beta2, [&](const detail::VavilovSeries& s) {
      const double lo = s.cdf(kLow);
      return (s.cdf(lambda) - lo) / (s.cdf(kHigh) - lo);
   });
   return std::fmin(std::fmax(r, 0.0), 1.0);
}

} // namespace Tesrak
