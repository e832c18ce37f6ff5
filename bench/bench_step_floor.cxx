// The floor of one simulator step: the least work a step of TrackSimulator
// has to do, written out plainly, so that BM_SimStep_TrackSimulator is
// always read against it (bench/ratios.py prints the ratio of their per-step
// times): one kinematics evaluation, one loss draw, four normals, Highland's
// width, a rotation, the recombination and twelve stored doubles.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "TRandom3.h"
#include "TVector3.h"
#include "tesrak/Eloss.h"
#include "tesrak/Particles.h"
#include "tesrak/Recombination.h"
#include "tesrak/random/Normal.h"

namespace {

constexpr double kElectronMass = 0.51099895;     // MeV (PDG 2022)
constexpr double kArgonRadiationLength = 140.0;  // mm: 19.55 g/cm^2 at 1.396 g/cm^3 (PDG)
constexpr double kSpeedOfLight = 299.792458;     // mm/ns
constexpr int kColumns = 12;                     // the per-point columns of a batch

// One track of 1 mm steps from T until it stops, each step doing the work
// above; the twelve values of every step pushed into preallocated lists.
void BM_StepFloor(benchmark::State& state, int species, double T0)
{
   const Tesrak::Eloss eloss(species, Tesrak::Eloss::NoReseed{});
   const Tesrak::Recombination recombination(Tesrak::RecombinationModel::ModifiedBox, 0.5e-4, 87.8);
   const double M = Tesrak::find_particle(species)->mass;
   const double dx = 1.0;
   TRandom3 rng(1);
   std::vector<std::vector<double>> columns(kColumns);
   for (auto& c : columns) c.reserve(1 << 14);
   double steps = 0;
   for (auto _ : state) {
      for (auto& c : columns) c.clear();
      double T = T0, t = 0;
      TVector3 pos(0, 0, 0), dir(0, 0, 1);
      while (T > 0) {
         // Kinematics at the step's start.
         const double p = std::sqrt(T * (T + 2 * M));
         const double betagamma = p / M;
         const double gamma = (T + M) / M;
         const double beta = betagamma / gamma;
         const double ratio = kElectronMass / M;
         const double T_max =
            2 * kElectronMass * betagamma * betagamma / (1 + 2 * gamma * ratio + ratio * ratio);
         benchmark::DoNotOptimize(T_max);
         // The loss and the charge and light it leaves.
         const double dEdx = eloss.get_dEdx(T, dx, rng);
         const double dE = std::min(dEdx * dx, T);
         const double dQ = dE / Tesrak::kArgonWion * recombination(dEdx);
         const double photons = dE / Tesrak::kArgonWph - dQ;
         // Highland's width of the step and the scattering drawn from it.
         const double x = dx / kArgonRadiationLength;
         const double theta0 = 13.6 / (beta * p) * std::sqrt(x) * (1 + 0.038 * std::log(x / (beta * beta)));
         const double ax = theta0 * Tesrak::normal_ziggurat(rng), ay = theta0 * Tesrak::normal_ziggurat(rng);
         const double ox = theta0 * dx * Tesrak::normal_ziggurat(rng) / std::sqrt(12.0);
         const double oy = theta0 * dx * Tesrak::normal_ziggurat(rng) / std::sqrt(12.0);
         const double values[kColumns] = {pos.X(), pos.Y(), pos.Z(), dir.X(), dir.Y(), dir.Z(), p, dE, dQ, photons,
                                          dx, t};
         for (int k = 0; k < kColumns; ++k) columns[k].push_back(values[k]);
         TVector3 offset(ox, oy, 0);
         offset.RotateUz(dir);
         pos += dx * dir + offset;
         TVector3 turned(ax, ay, std::sqrt(std::max(0.0, 1 - ax * ax - ay * ay)));
         turned.RotateUz(dir);
         dir = turned;
         t += dx / (beta * kSpeedOfLight);
         T -= dE;
      }
      steps += static_cast<double>(columns[0].size());
      benchmark::DoNotOptimize(columns[kColumns - 1].data());
   }
   state.counters["per_step"] = benchmark::Counter(steps, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(BM_StepFloor, muon1GeV, 3, 1000.0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_StepFloor, proton300MeV, 4, 300.0)->Unit(benchmark::kMicrosecond);

} // namespace
