#include <vector>

#include <benchmark/benchmark.h>

#include "TRandom.h"
#include "tesrak/fluctuations/Landau.h"

namespace {

// Arguments drawn as in a simulation: uniforms for the quantile, Landau
// variables for the density and distribution function. A power-of-two ring
// keeps the indexing to a mask.
constexpr unsigned kRing = 4096;

std::vector<double> Uniforms()
{
   gRandom->SetSeed(7);
   std::vector<double> v(kRing);
   for (auto& x : v) x = gRandom->Rndm();
   return v;
}

std::vector<double> LandauVariables()
{
   std::vector<double> v = Uniforms();
   for (auto& x : v) x = Tesrak::landau_quantile(x);
   return v;
}

void BM_LandauDraw(benchmark::State& state)
{
   gRandom->SetSeed(1);
   for (auto _ : state) benchmark::DoNotOptimize(gRandom->Landau(0, 1));
}
BENCHMARK(BM_LandauDraw);

void BM_LandauQuantile(benchmark::State& state)
{
   const std::vector<double> u = Uniforms();
   unsigned i = 0;
   for (auto _ : state) benchmark::DoNotOptimize(Tesrak::landau_quantile(u[i++ & (kRing - 1)]));
}
BENCHMARK(BM_LandauQuantile);

void BM_LandauPdf(benchmark::State& state)
{
   const std::vector<double> x = LandauVariables();
   unsigned i = 0;
   for (auto _ : state) benchmark::DoNotOptimize(Tesrak::landau_pdf(x[i++ & (kRing - 1)]));
}
BENCHMARK(BM_LandauPdf);

void BM_LandauCdf(benchmark::State& state)
{
   const std::vector<double> x = LandauVariables();
   unsigned i = 0;
   for (auto _ : state) benchmark::DoNotOptimize(Tesrak::landau_cdf(x[i++ & (kRing - 1)]));
}
BENCHMARK(BM_LandauCdf);

} // namespace
