#include <benchmark/benchmark.h>

#include "TRandom.h"

// The unit in which every speed figure of the library is stated.
static void BM_Rndm(benchmark::State& state)
{
   gRandom->SetSeed(1);
   for (auto _ : state) benchmark::DoNotOptimize(gRandom->Rndm());
}
BENCHMARK(BM_Rndm);

static void BM_Gaus(benchmark::State& state)
{
   gRandom->SetSeed(1);
   for (auto _ : state) benchmark::DoNotOptimize(gRandom->Gaus(0, 1));
}
BENCHMARK(BM_Gaus);
