// Heap use of track records: a counting operator new / delete (this program
// only) follows the bytes live during each simulator call, so that the peak
// can be set against the size of the record the call leaves. One iteration is
// one fresh track; the counters summarise all of them:
//   grown        fraction of tracks whose lists had to grow past the room
//                reserved at the start
//   peak_median, peak_p95, peak_max
//                peak live heap during the call over the record's final size
//                (8 lists of N doubles)
//   points       mean number of points
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include <benchmark/benchmark.h>

#include "TRandom3.h"
#include "mcs/TrackSteps.h"
#include "tesrak/MCSSim.h"

namespace {

std::atomic<long long> live{0}, peak{0};

void* counted(std::size_t n)
{
   // The size is kept in front of the block so that delete knows it.
   auto* p = static_cast<std::size_t*>(std::malloc(n + sizeof(std::max_align_t)));
   if (!p) throw std::bad_alloc();
   *p = n;
   const long long now = live.fetch_add(static_cast<long long>(n)) + static_cast<long long>(n);
   long long top = peak.load();
   while (now > top && !peak.compare_exchange_weak(top, now)) {
   }
   return reinterpret_cast<char*>(p) + sizeof(std::max_align_t);
}

void uncounted(void* q)
{
   if (!q) return;
   auto* p = reinterpret_cast<std::size_t*>(static_cast<char*>(q) - sizeof(std::max_align_t));
   live.fetch_sub(static_cast<long long>(*p));
   std::free(p);
}

} // namespace

void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }

namespace {

using Simulator = void (*)(Tesrak::MCS::MCStrack&, int, double, TVector3, TVector3, double, TRandom&);

double quantile(std::vector<double> v, double q)
{
   std::sort(v.begin(), v.end());
   return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

void BM_TrackHeap(benchmark::State& state, Simulator sim, int species, double T, double step)
{
   TRandom3 rng(4242);
   const Tesrak::Eloss eloss(species, Tesrak::Eloss::NoReseed{});
   const auto reserved = static_cast<std::size_t>(Tesrak::MCS::expected_points(eloss, T, step));
   std::vector<double> ratio;
   double points = 0, grown = 0;
   for (auto _ : state) {
      Tesrak::MCS::MCStrack track;
      const long long base = live.load();
      peak.store(base);
      sim(track, species, T, TVector3(0, 0, 0), TVector3(0, 0, 1), step, rng);
      const double record = 8.0 * sizeof(double) * track.N;
      ratio.push_back(static_cast<double>(peak.load() - base) / record);
      grown += track.x.capacity() != reserved;
      points += track.N;
   }
   const double tracks = static_cast<double>(ratio.size());
   state.counters["grown"] = grown / tracks;
   state.counters["peak_median"] = quantile(ratio, 0.5);
   state.counters["peak_p95"] = quantile(ratio, 0.95);
   state.counters["peak_max"] = quantile(ratio, 1.0);
   state.counters["points"] = points / tracks;
}

// 10 GeV in 0.1 mm steps: about 4e5 points of a muon, 4.4e5 of a proton.
BENCHMARK_CAPTURE(BM_TrackHeap, Line_muon10GeV_0p1mm, Tesrak::MCS::LineTrackSim, 3, 1e4, 0.1)
   ->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TrackHeap, MCS_muon10GeV_0p1mm, Tesrak::MCS::MCSTrackSim, 3, 1e4, 0.1)
   ->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TrackHeap, Line_proton10GeV_0p1mm, Tesrak::MCS::LineTrackSim, 4, 1e4, 0.1)
   ->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TrackHeap, Line_proton300MeV_1mm, Tesrak::MCS::LineTrackSim, 4, 300, 1)
   ->Iterations(2000)->Unit(benchmark::kMillisecond);

} // namespace
