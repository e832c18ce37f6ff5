#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "tesrak/Eloss.h"

// Mean dE/dx of a muon at 10^6 kinetic energies spaced logarithmically from
// 0.1 MeV to 10 GeV, written into a preallocated vector: the C++ side of
// python/bench/bench_vectorised.py, which times the same loop through the
// Python module's vectorised Eloss.get_mean_dEdx.
static void BM_MeanDEdxLoop1e6(benchmark::State& state)
{
   constexpr int n = 1000000;
   std::vector<double> T(n), out(n);
   for (int i = 0; i < n; ++i) T[i] = std::pow(10.0, -1.0 + 5.0 * i / (n - 1));
   const Tesrak::Eloss eloss(3);
   for (auto _ : state) {
      for (int i = 0; i < n; ++i) out[i] = eloss.get_mean_dEdx(T[i], 0);
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
   }
   state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MeanDEdxLoop1e6)->Unit(benchmark::kMillisecond);
