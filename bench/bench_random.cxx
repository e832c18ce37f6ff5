#include <benchmark/benchmark.h>

#include "TRandom.h"
#include "tesrak/random/Normal.h"

// The unit in which every speed figure of the library is stated.
static void BM_Rndm(benchmark::State& state)
{
   gRandom->SetSeed(1);
   for (auto _ : state) benchmark::DoNotOptimize(gRandom->Rndm());
}
BENCHMARK(BM_Rndm);

// gRandom->Gaus: the ziggurat through the virtual call.
static void BM_Gaus(benchmark::State& state)
{
   gRandom->SetSeed(1);
   for (auto _ : state) benchmark::DoNotOptimize(gRandom->Gaus(0, 1));
}
BENCHMARK(BM_Gaus);

static void BM_NormalZiggurat(benchmark::State& state)
{
   gRandom->SetSeed(1);
   for (auto _ : state) benchmark::DoNotOptimize(Tesrak::normal_ziggurat(*gRandom));
}
BENCHMARK(BM_NormalZiggurat);

// The polar method that Gaus used before, for comparison.
static void BM_GausPolar(benchmark::State& state)
{
   gRandom->SetSeed(1);
   for (auto _ : state) benchmark::DoNotOptimize(Tesrak::gaus_polar(*gRandom, 0, 1));
}
BENCHMARK(BM_GausPolar);
