// The physical track simulator against the design's scattered tracks, per
// step, per track call and on many threads.
#include <benchmark/benchmark.h>

#include "TRandom3.h"
#include "tesrak/MCSSim.h"
#include "tesrak/random/PhiloxRandom.h"
#include "tesrak/sim/TrackSimulator.h"

namespace {

// The design's MCSTrackSim with an explicit generator (no re-seeding, no
// count line): the reference step.
void BM_SimStep_MCSTrackSim(benchmark::State& state, int species, double T)
{
   TRandom3 rng(1);
   double steps = 0;
   for (auto _ : state) {
      Tesrak::MCS::MCStrack track;
      Tesrak::MCS::MCSTrackSim(track, species, T, TVector3(0, 0, 0), TVector3(0, 0, 1), 1.0, rng);
      steps += track.N;
      benchmark::DoNotOptimize(track.dQ.data());
   }
   state.counters["per_step"] = benchmark::Counter(steps, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(BM_SimStep_MCSTrackSim, muon1GeV, 3, 1000.0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SimStep_MCSTrackSim, proton300MeV, 4, 300.0)->Unit(benchmark::kMicrosecond);

// The simulator with its defaults (midpoint energy, scattering with tails,
// modified Box) on the same tracks, with the same generator; *_gaussian:
// cumulative Highland's Gaussian instead, the scattering tails off;
// *_ellipsoid: the ellipsoid modified Box, the step's angle to the drift
// direction and a square root more per step.
void BM_SimStep_TrackSimulator(benchmark::State& state, int species, double T, bool tails,
                               Tesrak::RecombinationModel model = Tesrak::RecombinationModel::ModifiedBox)
{
   Tesrak::TrackOptions o;
   o.species = species;
   o.scattering_tails = tails;
   o.recombination = model;
   o.delta_rays = false; // one track per call: the step of the core alone
   const Tesrak::TrackSimulator sim(o);
   TRandom3 rng(1);
   Tesrak::TrackBatch out;
   double steps = 0;
   for (auto _ : state) {
      out.clear();
      sim.simulate(T, TVector3(0, 0, 0), TVector3(0, 0, 1), rng, out);
      steps += static_cast<double>(out.points());
      benchmark::DoNotOptimize(out.dQ.data());
   }
   state.counters["per_step"] = benchmark::Counter(steps, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(BM_SimStep_TrackSimulator, muon1GeV, 3, 1000.0, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SimStep_TrackSimulator, muon1GeV_gaussian, 3, 1000.0, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SimStep_TrackSimulator, proton300MeV, 4, 300.0, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SimStep_TrackSimulator, proton300MeV_gaussian, 4, 300.0, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SimStep_TrackSimulator, electron50MeV, 5, 50.0, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SimStep_TrackSimulator, electron50MeV_gaussian, 5, 50.0, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SimStep_TrackSimulator, muon1GeV_ellipsoid, 3, 1000.0, true,
                  Tesrak::RecombinationModel::EllipsoidModifiedBox)
   ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SimStep_TrackSimulator, proton300MeV_ellipsoid, 4, 300.0, true,
                  Tesrak::RecombinationModel::EllipsoidModifiedBox)
   ->Unit(benchmark::kMicrosecond);

// The cost of delta rays: the whole tree of a primary (its delta rays
// followed as electron tracks, theirs too) over the primary's steps, with
// the defaults (0.3 MeV cut) and with delta rays off; per_primary_step is
// the time of one primary step, delta rays included.
void BM_SimStep_DeltaRays(benchmark::State& state, int species, double T, bool delta_rays)
{
   Tesrak::TrackOptions o;
   o.species = species;
   o.delta_rays = delta_rays;
   const Tesrak::TrackSimulator sim(o);
   TRandom3 rng(1);
   Tesrak::TrackBatch out;
   double steps = 0, all = 0;
   for (auto _ : state) {
      out.clear();
      sim.simulate(T, TVector3(0, 0, 0), TVector3(0, 0, 1), rng, out);
      steps += static_cast<double>(out.offsets[1]);
      all += static_cast<double>(out.points());
      benchmark::DoNotOptimize(out.dQ.data());
   }
   state.counters["per_primary_step"] =
      benchmark::Counter(steps, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
   state.counters["points_per_primary_step"] = all / steps;
}
BENCHMARK_CAPTURE(BM_SimStep_DeltaRays, muon1GeV_off, 3, 1000.0, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SimStep_DeltaRays, muon1GeV_on, 3, 1000.0, true)->Unit(benchmark::kMicrosecond);

// The fixed cost of one track call: a 0.5 MeV proton, whose whole range
// (about 8 um) is one last step, appended to a batch that is emptied now and
// then; a fresh PhiloxRandom per track, as simulate_batch makes them.
void BM_SimTrackCallFixedCost(benchmark::State& state)
{
   Tesrak::TrackOptions o;
   o.species = 4;
   const Tesrak::TrackSimulator proton(o);
   Tesrak::TrackBatch out;
   std::uint64_t i = 0;
   for (auto _ : state) {
      if (out.tracks() == 4096) out.clear();
      Tesrak::PhiloxRandom rng(1, i);
      proton.simulate(0.5, TVector3(0, 0, 0), TVector3(0, 0, 1), rng, out, i);
      ++i;
   }
   benchmark::DoNotOptimize(out.x.data());
}
BENCHMARK(BM_SimTrackCallFixedCost);

// Tracks per second of the batch call: 512 muons of 300 MeV (about 1.2 m,
// 1200 steps each) on a given number of threads, timed on the wall clock.
void BM_SimBatch(benchmark::State& state)
{
   const Tesrak::TrackSimulator sim(Tesrak::TrackOptions{});
   Tesrak::TrackSource source;
   source.T_min = 300;
   const int threads = static_cast<int>(state.range(0));
   const std::uint64_t n = 512;
   std::uint64_t seed = 1;
   // The shared tables (Vavilov sampler, Landau) are built on first use.
   benchmark::DoNotOptimize(
      sim.simulate_batch(source, Tesrak::BatchRun().set_tracks(8).set_seed(0).set_threads(1)).x.data());
   for (auto _ : state) {
      Tesrak::TrackBatch b =
         sim.simulate_batch(source, Tesrak::BatchRun().set_tracks(n).set_seed(seed++).set_threads(threads));
      benchmark::DoNotOptimize(b.x.data());
   }
   state.counters["tracks_per_s"] =
      benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SimBatch)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
