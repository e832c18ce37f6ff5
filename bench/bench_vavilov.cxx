#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "TRandom.h"
#include "tesrak/fluctuations/Vavilov.h"
#include "tesrak/fluctuations/VavilovSampler.h"

namespace {

// (kappa, beta2) of the 1 mm steps of a proton slowing down in liquid argon
// from 300 MeV, with the mean loss of each step from Bethe's formula
// (I = 188 eV, no density effect). Kappa grows from 0.03 to 10, where the
// Vavilov regime ends, near 13 MeV: 513 steps.
std::vector<std::pair<double, double>> protonPath()
{
   const double M = 938.272, me = 0.510998918, K = 0.307075, ZoverA = 18 / 39.948, rho = 1.38803, I = 188e-6;
   const double dx = 0.1;  // cm
   std::vector<std::pair<double, double>> path;
   for (double T = 300; T > 10;) {
      const double p = std::sqrt((T + M) * (T + M) - M * M);
      const double bg = p / M, g = std::sqrt(bg * bg + 1), b2 = (bg / g) * (bg / g);
      const double tmax = 2 * me * bg * bg / (2 * g * me / M + 1 + (me / M) * (me / M));
      const double xi = 0.5 * K * ZoverA * rho * dx / b2;
      const double kappa = xi / tmax;
      if (kappa > Tesrak::VavilovSampler::kKappaMax) break;
      path.emplace_back(kappa, b2);
      const double dEdx = 2 * xi / dx * (0.5 * std::log(2 * me * bg * bg * tmax / (I * I)) - b2);
      T -= dEdx * dx;
   }
   return path;
}

const std::vector<std::pair<double, double>>& path()
{
   static const auto p = protonPath();
   return p;
}

// Draws along the path, the parameters changing at every call.
template <class Draw>
void sample_along_path(benchmark::State& state, Draw draw)
{
   const auto& steps = path();
   const Tesrak::VavilovSampler& sampler = Tesrak::VavilovSampler::instance();
   gRandom->SetSeed(1);
   std::size_t i = 0;
   for (auto _ : state) {
      const auto& s = steps[i];
      benchmark::DoNotOptimize(draw(sampler, s.first, s.second));
      if (++i == steps.size()) i = 0;
   }
   state.counters["steps"] = static_cast<double>(steps.size());
}

void BM_VavilovSample(benchmark::State& state)
{
   sample_along_path(state, [](const Tesrak::VavilovSampler& v, double kappa, double beta2) {
      return v.sample(kappa, beta2, *gRandom);
   });
}
BENCHMARK(BM_VavilovSample);

// The whole distribution (tail above 40 included) along the same path.
void BM_VavilovSampleFull(benchmark::State& state)
{
   sample_along_path(state, [](const Tesrak::VavilovSampler& v, double kappa, double beta2) {
      return v.sample_full(kappa, beta2, *gRandom);
   });
}
BENCHMARK(BM_VavilovSampleFull);

// The whole table, built from nothing.
void BM_VavilovSetup(benchmark::State& state)
{
   for (auto _ : state) {
      Tesrak::VavilovSampler sampler;
      benchmark::DoNotOptimize(sampler.quantile(0.5, 0.1, 0.5));
   }
}
BENCHMARK(BM_VavilovSetup)->Unit(benchmark::kMillisecond)->Iterations(5);

// At fixed parameters (the characteristic function is kept between calls).
void BM_VavilovPdf(benchmark::State& state)
{
   double lambda = -3;
   for (auto _ : state) {
      benchmark::DoNotOptimize(Tesrak::vavilov_pdf(lambda, 0.1, 0.5));
      lambda = lambda > 30 ? -3 : lambda + 0.37;
   }
}
BENCHMARK(BM_VavilovPdf);

void BM_VavilovCdf(benchmark::State& state)
{
   double lambda = -3;
   for (auto _ : state) {
      benchmark::DoNotOptimize(Tesrak::vavilov_cdf(lambda, 0.1, 0.5));
      lambda = lambda > 30 ? -3 : lambda + 0.37;
   }
}
BENCHMARK(BM_VavilovCdf);

// New parameters on every call, as along a track.
void BM_VavilovPdfNewParameters(benchmark::State& state)
{
   const auto& steps = path();
   std::size_t i = 0;
   for (auto _ : state) {
      benchmark::DoNotOptimize(Tesrak::vavilov_pdf(0.0, steps[i].first, steps[i].second));
      if (++i == steps.size()) i = 0;
   }
}
BENCHMARK(BM_VavilovPdfNewParameters);

// What a naive sampler does for every draw: tabulate the restricted density
// in 100 bins over [-5, 40], accumulate, and invert one uniform linearly
// inside the bin it falls in.
void BM_VavilovPerCallTable(benchmark::State& state)
{
   const auto& steps = path();
   gRandom->SetSeed(1);
   std::size_t i = 0;
   constexpr int bins = 100;
   const double lo = Tesrak::VavilovSampler::kLow, hi = Tesrak::VavilovSampler::kHigh, w = (hi - lo) / bins;
   std::vector<double> cumulative(bins + 1);
   for (auto _ : state) {
      const auto& s = steps[i];
      cumulative[0] = 0;
      for (int b = 0; b < bins; ++b)
         cumulative[b + 1] = cumulative[b] + Tesrak::vavilov_pdf(lo + (b + 0.5) * w, s.first, s.second);
      const double target = gRandom->Rndm() * cumulative[bins];
      const int b = static_cast<int>(std::upper_bound(cumulative.begin() + 1, cumulative.end(), target) -
                                     cumulative.begin()) - 1;
      const int k = std::min(b, bins - 1);
      const double f = (target - cumulative[k]) / (cumulative[k + 1] - cumulative[k]);
      benchmark::DoNotOptimize(lo + (k + f) * w);
      if (++i == steps.size()) i = 0;
   }
}
BENCHMARK(BM_VavilovPerCallTable)->Unit(benchmark::kMicrosecond);

} // namespace
