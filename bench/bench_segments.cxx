// The cost of turning a batch into a detector simulation's segments,
// trajectories and vertices (segment_tables), per step: beside
// BM_SimStep_TrackSimulator, what the records add to simulating the steps.
#include <benchmark/benchmark.h>

#include "tesrak/sim/Segments.h"
#include "tesrak/sim/TrackSimulator.h"

namespace {

void BM_SegmentTables(benchmark::State& state)
{
   // 20 muons of 1 GeV (about 4.4 m, 4400 steps each).
   const Tesrak::TrackSimulator sim(Tesrak::TrackOptions{});
   Tesrak::TrackSource source;
   const Tesrak::TrackBatch batch = sim.simulate_batch(source, Tesrak::BatchRun().set_tracks(20).set_seed(1));
   double steps = 0;
   for (auto _ : state) {
      const Tesrak::SegmentTables t = Tesrak::segment_tables(batch);
      benchmark::DoNotOptimize(t.segments.data());
      steps += static_cast<double>(batch.points());
   }
   state.counters["per_step"] = benchmark::Counter(steps, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SegmentTables)->Unit(benchmark::kMillisecond);

} // namespace
