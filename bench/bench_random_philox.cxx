#include <benchmark/benchmark.h>

#include "TRandom.h"
#include "tesrak/random/PhiloxRandom.h"

// One Philox4x32-10 uniform, called through TRandom like gRandom->Rndm() (a
// virtual call the compiler cannot see through), to compare with BM_Rndm.
static void BM_PhiloxRndm(benchmark::State& state)
{
   Tesrak::PhiloxRandom philox(1, 0);
   TRandom* r = &philox;
   benchmark::DoNotOptimize(r);
   for (auto _ : state) benchmark::DoNotOptimize(r->Rndm());
}
BENCHMARK(BM_PhiloxRndm);

// What a track pays to get its own stream: construction and the first draw
// (which computes the first block).
static void BM_PhiloxNewStream(benchmark::State& state)
{
   std::uint64_t stream = 0;
   for (auto _ : state) {
      Tesrak::PhiloxRandom philox(1, stream++);
      TRandom* r = &philox;
      benchmark::DoNotOptimize(r);
      benchmark::DoNotOptimize(r->Rndm());
   }
}
BENCHMARK(BM_PhiloxNewStream);
