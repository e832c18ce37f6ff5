#include <iostream>
#include <streambuf>

#include <benchmark/benchmark.h>

#include "TRandom.h"
#include "tesrak/Eloss.h"
#include "tesrak/MCSSim.h"

namespace {

// Swallows the point-count line that the simulators print.
class NullBuffer : public std::streambuf {
protected:
   int overflow(int c) override { return c; }
};

class QuietStdout {
public:
   QuietStdout() : saved_(std::cout.rdbuf(&null_)) {}
   ~QuietStdout() { std::cout.rdbuf(saved_); }

private:
   NullBuffer null_;
   std::streambuf* saved_;
};

using Simulator = void (*)(Tesrak::MCS::MCStrack&, int, double, TVector3, TVector3, double);

// Reported per step: the counter "per_step" is the time of one step.
void BM_Track(benchmark::State& state, Simulator sim, int species, double T)
{
   const QuietStdout quiet;
   double steps = 0;
   for (auto _ : state) {
      Tesrak::MCS::MCStrack track;
      sim(track, species, T, TVector3(0, 0, 0), TVector3(0, 0, 1), 1.0);
      steps += track.N;
      benchmark::DoNotOptimize(track.dQ.data());
   }
   state.counters["per_step"] = benchmark::Counter(steps, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(BM_Track, MCS_muon1GeV, Tesrak::MCS::MCSTrackSim, 3, 1000.0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Track, MCS_proton300MeV, Tesrak::MCS::MCSTrackSim, 4, 300.0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Track, Line_muon1GeV, Tesrak::MCS::LineTrackSim, 3, 1000.0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Track, Line_proton300MeV, Tesrak::MCS::LineTrackSim, 4, 300.0)->Unit(benchmark::kMicrosecond);

// The fixed cost of one call: construction, re-seeding from the entropy
// source and the count line, with no step made.
void BM_TrackCallFixedCost(benchmark::State& state)
{
   const QuietStdout quiet;
   Tesrak::Eloss::set_auto_reseed(true);
   Tesrak::MCS::MCStrack track;
   for (auto _ : state) Tesrak::MCS::MCSTrackSim(track, 4, 0.0, TVector3(), TVector3(0, 0, 1), 1.0);
}
BENCHMARK(BM_TrackCallFixedCost);

} // namespace
