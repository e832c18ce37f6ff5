// The explicit-generator API on several threads at once: every thread has
// its own PhiloxRandom per stream, the models and the shared tables are
// read concurrently, and the results must be those of one thread, bit for
// bit. Run under ThreadSanitizer these tests also show that nothing shared
// is written without synchronisation (ctest label "threads").
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TRandom.h"
#include "TVector3.h"
#include "tesrak/Eloss.h"
#include "tesrak/MCSSim.h"
#include "tesrak/random/PhiloxRandom.h"

namespace {

using Tesrak::Eloss;
using Tesrak::PhiloxRandom;
using Tesrak::MCS::MCStrack;

constexpr std::uint64_t kSeed = 20261222;

// Runs work(i) for i in [0, n) on the given number of threads, item i on
// thread i % threads. The threads are released together, so that their
// first calls (and any lazy first build of a shared table) overlap.
void RunOnThreads(int threads, int n, const std::function<void(int)>& work)
{
   std::atomic<bool> go{false};
   std::vector<std::thread> pool;
   for (int t = 0; t < threads; ++t)
      pool.emplace_back([&, t] {
         while (!go.load()) std::this_thread::yield();
         for (int i = t; i < n; i += threads) work(i);
      });
   go.store(true);
   for (auto& th : pool) th.join();
}

// One step of each fluctuation regime, by the Landau-Vavilov parameter
// kappa = xi / T_max of the step.
struct RegimeCase {
   const char* regime;
   int particle;
   double T, dx; // MeV, mm
};
const RegimeCase kRegimes[] = {
   {"Landau (kappa 3e-4)", 3, 1000.0, 3.0},
   {"Vavilov (kappa 0.03)", 4, 300.0, 1.0},
   {"Vavilov (kappa 0.23)", 4, 100.0, 1.0},
   {"Gauss (kappa 83)", 4, 5.0, 1.0},
};
constexpr int kRegimeCount = sizeof kRegimes / sizeof kRegimes[0];

// Stream i draws kDraws losses of every regime in turn, from shared models.
constexpr int kStreams = 64, kDraws = 200;

std::vector<std::vector<double>> DrawStreams(int threads, const std::vector<std::unique_ptr<Eloss>>& models)
{
   std::vector<std::vector<double>> out(kStreams);
   RunOnThreads(threads, kStreams, [&](int i) {
      PhiloxRandom rng(kSeed, static_cast<std::uint64_t>(i));
      std::vector<double>& v = out[i];
      v.reserve(kDraws * kRegimeCount);
      for (int d = 0; d < kDraws; ++d)
         for (int r = 0; r < kRegimeCount; ++r) v.push_back(models[r]->get_dEdx(kRegimes[r].T, kRegimes[r].dx, rng));
   });
   return out;
}

// The first test of its process (ctest runs every test in a process of its
// own): eight threads make the first Vavilov draws together, so the
// sampler's lazy build is raced.
TEST(ExplicitGeneratorThreads, EnergyLossDrawsOfEightThreadsAreThoseOfOne)
{
   std::vector<std::unique_ptr<Eloss>> models;
   for (const auto& c : kRegimes) models.push_back(std::make_unique<Eloss>(c.particle, Eloss::NoReseed{}));
   for (int r = 0; r < kRegimeCount; ++r) {
      const double kappa = models[r]->get_kepa(kRegimes[r].T, kRegimes[r].dx);
      EXPECT_TRUE(r == 0 ? kappa < 0.01 : r == kRegimeCount - 1 ? kappa >= 10 : kappa >= 0.01 && kappa < 10)
         << kRegimes[r].regime << ": kappa " << kappa;
   }

   const auto eight = DrawStreams(8, models);
   const auto one = DrawStreams(1, models);
   for (int i = 0; i < kStreams; ++i) ASSERT_EQ(eight[i], one[i]) << "stream " << i;
   EXPECT_NE(one[0], one[1]); // streams differ
}

TEST(ExplicitGeneratorThreads, ModelsBuiltOnManyThreadsAtOnceDrawAsOne)
{
   // Construction without re-seeding touches nothing shared.
   std::vector<double> threaded(kStreams), serial(kStreams);
   const auto draw = [](std::vector<double>& out) {
      return [&out](int i) {
         const Eloss proton(4, Eloss::NoReseed{});
         PhiloxRandom rng(kSeed, static_cast<std::uint64_t>(i));
         out[i] = proton.get_dEdx(100.0, 1.0, rng);
      };
   };
   RunOnThreads(8, kStreams, draw(threaded));
   RunOnThreads(1, kStreams, draw(serial));
   EXPECT_EQ(threaded, serial);
}

// Tracks of all simulators with an explicit generator: track i from stream
// i. Protons pass through all three regimes as they slow down.
struct TrackCase {
   const char* name;
   int particle;
   double T, step; // MeV, mm
};
const TrackCase kTracks[] = {
   {"proton 200 MeV", 4, 200.0, 1.0},
   {"muon 300 MeV", 3, 300.0, 1.0},
   {"pion 150 MeV", 1, 150.0, 0.5},
   {"kaon 100 MeV", 2, 100.0, 1.0},
};
constexpr int kTracksPerCase = 6;
constexpr int kTrackCount = kTracksPerCase * static_cast<int>(sizeof kTracks / sizeof kTracks[0]);

using Simulator = void (*)(MCStrack&, int, double, TVector3, TVector3, double, TRandom&);

std::vector<MCStrack> SimulateTracks(int threads, Simulator sim)
{
   std::vector<MCStrack> out(kTrackCount);
   RunOnThreads(threads, kTrackCount, [&](int i) {
      const TrackCase& c = kTracks[i % (kTrackCount / kTracksPerCase)];
      PhiloxRandom rng(kSeed, static_cast<std::uint64_t>(i));
      sim(out[i], c.particle, c.T, TVector3(0, 0, 0), TVector3(0.3, -0.2, 1.0), c.step, rng);
   });
   return out;
}

void ExpectSameTracks(const std::vector<MCStrack>& a, const std::vector<MCStrack>& b, const char* what, int threads)
{
   ASSERT_EQ(a.size(), b.size());
   for (std::size_t i = 0; i < a.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << what << ", " << threads << " threads, track " << i);
      EXPECT_GT(a[i].N, 10);
      EXPECT_EQ(a[i].N, b[i].N);
      EXPECT_EQ(a[i].x, b[i].x);
      EXPECT_EQ(a[i].y, b[i].y);
      EXPECT_EQ(a[i].z, b[i].z);
      EXPECT_EQ(a[i].dirx, b[i].dirx);
      EXPECT_EQ(a[i].diry, b[i].diry);
      EXPECT_EQ(a[i].dirz, b[i].dirz);
      EXPECT_EQ(a[i].mom, b[i].mom);
      EXPECT_EQ(a[i].dQ, b[i].dQ);
   }
}

TEST(ExplicitGeneratorThreads, TracksOfManyThreadsAreThoseOfOne)
{
   struct Sim {
      const char* name;
      Simulator sim;
   };
   const Sim sims[] = {{"LineTrackSim", &Tesrak::MCS::LineTrackSim}, {"MCSTrackSim", &Tesrak::MCS::MCSTrackSim}};
   for (const auto& s : sims) {
      const auto one = SimulateTracks(1, s.sim);
      EXPECT_NE(one[0].dQ, one[kTrackCount / kTracksPerCase].dQ); // streams differ
      for (const int threads : {3, 8}) ExpectSameTracks(SimulateTracks(threads, s.sim), one, s.name, threads);
   }
}

} // namespace
