#include <vector>

#include <benchmark/benchmark.h>

#include "TRandom.h"
#include "tesrak/Eloss.h"
#include "tesrak/fluctuations/VavilovSampler.h"

namespace {

// Draws from one fixed seed: no re-seeding by the constructions here.
class FixedSeed {
public:
   explicit FixedSeed(unsigned seed) : saved_(Tesrak::Eloss::get_auto_reseed())
   {
      Tesrak::Eloss::set_auto_reseed(false);
      gRandom->SetSeed(seed);
   }
   ~FixedSeed() { Tesrak::Eloss::set_auto_reseed(saved_); }

private:
   bool saved_;
};

// One get_dEdx draw per iteration in each fluctuation regime.
void BM_get_dEdx(benchmark::State& state, int species, double T, double dx)
{
   Tesrak::VavilovSampler::instance();  // its one-off set-up is not a draw's cost
   const FixedSeed seed(1);
   const Tesrak::Eloss e(species);
   for (auto _ : state) benchmark::DoNotOptimize(e.get_dEdx(T, dx));
}
// 300 MeV muon, 1 mm: kappa ~ 7.6e-4.
BENCHMARK_CAPTURE(BM_get_dEdx, Landau_muon300MeV_1mm, 3, 300.0, 1.0);
// 200 MeV proton, 1 mm: kappa ~ 0.3.
BENCHMARK_CAPTURE(BM_get_dEdx, Vavilov_proton200MeV_1mm, 4, 200.0, 1.0);
// 500 MeV proton, 1 mm: kappa ~ 0.012, where the upper tail is drawn in 1 % of the calls.
BENCHMARK_CAPTURE(BM_get_dEdx, Vavilov_proton500MeV_1mm, 4, 500.0, 1.0);
// 10 MeV proton, 1 mm: kappa ~ 21.
BENCHMARK_CAPTURE(BM_get_dEdx, Gauss_proton10MeV_1mm, 4, 10.0, 1.0);
// Thin steps, where a Landau or Vavilov draw could be negative: the Gamma
// draw of a 1 MeV proton in 1e-9 mm (kappa ~ 2e-6) and in 1e-5 mm (kappa ~
// 0.02); and the steps next to them that keep their draw after the exact
// test (10 MeV proton in 1.2e-4 mm, lambda0 -3.93: one landau_cdf; 1 MeV
// proton in 2e-4 mm, lambda0 -4.4: one more Vavilov quantile).
BENCHMARK_CAPTURE(BM_get_dEdx, ThinGammaLandau_proton1MeV_1e-9mm, 4, 1.0, 1e-9);
BENCHMARK_CAPTURE(BM_get_dEdx, ThinGammaVavilov_proton1MeV_1e-5mm, 4, 1.0, 1e-5);
BENCHMARK_CAPTURE(BM_get_dEdx, ThinLandauKept_proton10MeV_1.2e-4mm, 4, 10.0, 1.2e-4);
BENCHMARK_CAPTURE(BM_get_dEdx, ThinVavilovKept_proton1MeV_2e-4mm, 4, 1.0, 2e-4);

// The same with the design's draws (unbounded Landau, restricted Vavilov).
void BM_get_dEdx_design(benchmark::State& state, int species, double T, double dx)
{
   const FixedSeed seed(1);
   const bool saved = Tesrak::Eloss::get_mean_conserving_fluctuations();
   Tesrak::Eloss::set_mean_conserving_fluctuations(false);
   const Tesrak::Eloss e(species);
   for (auto _ : state) benchmark::DoNotOptimize(e.get_dEdx(T, dx));
   Tesrak::Eloss::set_mean_conserving_fluctuations(saved);
}
BENCHMARK_CAPTURE(BM_get_dEdx_design, Landau_muon300MeV_1mm, 3, 300.0, 1.0);
BENCHMARK_CAPTURE(BM_get_dEdx_design, Vavilov_proton200MeV_1mm, 4, 200.0, 1.0);
BENCHMARK_CAPTURE(BM_get_dEdx_design, Vavilov_proton500MeV_1mm, 4, 500.0, 1.0);
BENCHMARK_CAPTURE(BM_get_dEdx_design, Gauss_proton10MeV_1mm, 4, 10.0, 1.0);

// The Vavilov regime along a proton's path: kappa and beta^2 change on every call.
void BM_get_dEdx_VavilovProtonPath(benchmark::State& state)
{
   const FixedSeed seed(1);
   const Tesrak::Eloss e(4);
   std::vector<double> energies;
   for (double T = 300; T > 20; T -= 0.37) energies.push_back(T);
   std::size_t i = 0;
   for (auto _ : state) {
      benchmark::DoNotOptimize(e.get_dEdx(energies[i], 1.0));
      if (++i == energies.size()) i = 0;
   }
}
BENCHMARK(BM_get_dEdx_VavilovProtonPath);

void BM_get_mean_dEdx(benchmark::State& state)
{
   const Tesrak::Eloss e(3);
   double T = 100;
   for (auto _ : state) {
      benchmark::DoNotOptimize(e.get_mean_dEdx(T, 0));
      T = T < 1000 ? T + 1 : 100;
   }
}
BENCHMARK(BM_get_mean_dEdx);

} // namespace
